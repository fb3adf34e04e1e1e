/*
 * Puts each printer's loaded defaults through PAPPL's own check and, when they are refused as a
 * set, rebuilds them value by value. The rebuild starts from defaults made afresh by the driver
 * and tries one loaded value at a time on top, so a single bad value does not cost the good ones.
 * Standard fields travel in the driver data and vendor ones as CUPS options, and each trial passes
 * both together.
 */
#include "settingscheck.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver.h"

namespace inkband::printerapp {
namespace {

using DriverData = pappl_pr_driver_data_t;

// The defaults PAPPL keeps in the driver data, each checked on its own.
struct DefaultField {
    // Used only in the log line; the copying goes through the function pointer.
    const char* name;
    void (*copy)(const DriverData& from, DriverData& to);
};

// Copied as bytes: a loaded value may lie outside its enumeration.
template <auto... members>
void copyMembers(const DriverData& from, DriverData& to) {
    (std::memcpy(&(to.*members), &(from.*members), sizeof(to.*members)), ...);
}

// Fields are tried in this order, each against those already settled. The two resolution members
// form one entry, so a trial never pairs a loaded x with a fresh y.
constexpr DefaultField kFields[] = {
    {"media-col-default", copyMembers<&DriverData::media_default>},
    {"orientation-requested-default", copyMembers<&DriverData::orient_default>},
    {"print-color-mode-default", copyMembers<&DriverData::color_default>},
    {"print-content-optimize-default", copyMembers<&DriverData::content_default>},
    {"print-quality-default", copyMembers<&DriverData::quality_default>},
    {"print-scaling-default", copyMembers<&DriverData::scaling_default>},
    {"printer-resolution-default", copyMembers<&DriverData::x_default, &DriverData::y_default>},
    {"sides-default", copyMembers<&DriverData::sides_default>},
};

// The vendor defaults (inkband-ink-default, ...) as PAPPL takes them: one
// option per vendor attribute, named without "-default".
class VendorOptions {
public:
    // The data gives the attribute names and the IPP attributes give the values; IPP_TAG_ZERO
    // matches any value type. A name without an attribute gets no option.
    VendorOptions(const DriverData& data, ipp_t* attributes) {
        for (int i = 0; i < data.num_vendor; ++i) {
            const std::string name = std::string(data.vendor[i]) + "-default";
            if (ipp_attribute_t* attribute = ippFindAttribute(attributes, name.c_str(), IPP_TAG_ZERO)) {
                char value[1024];
                ippAttributeString(attribute, value, sizeof value);
                set(data.vendor[i], value);
            }
        }
    }
    ~VendorOptions() { cupsFreeOptions(count_, options_); }
    // Adds every option again to a list of its own: sharing the pointer would make both
    // destructors free the same array.
    VendorOptions(const VendorOptions& other) : VendorOptions() {
        for (int i = 0; i < other.count_; ++i) set(other.options_[i].name, other.options_[i].value);
    }
    VendorOptions& operator=(const VendorOptions&) = delete;

    // A name already present has its value replaced and the count stays the same. CUPS may move
    // the array as it grows, hence the pointer's address.
    void set(const char* name, const char* value) { count_ = cupsAddOption(name, value, count_, &options_); }
    const char* get(const char* name) const { return cupsGetOption(name, count_, options_); }
    int count() const { return count_; }
    cups_option_t* options() const { return options_; }

private:
    VendorOptions() = default;
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

// Whether PAPPL takes these defaults (it stores them when it does).
bool accepted(pappl_printer_t* printer, DriverData data, const VendorOptions& vendor) {
    // The data was taken by value, so PAPPL works on a copy and the caller's set stays as it was.
    return papplPrinterSetDriverDefaults(printer, &data, vendor.count(), vendor.options());
}

void logReset(pappl_printer_t* printer, const char* name) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN,
                    "The state file's %s is not supported: the driver's default is used instead.", name);
}

// Starts from the driver's defaults and takes each loaded value that PAPPL
// accepts on its own; the result is stored.
void repair(pappl_printer_t* printer, const DriverData& loaded, const VendorOptions& loadedVendor,
            const DriverData& fresh, const VendorOptions& freshVendor) {
    // Members outside the field table keep their loaded values; only the listed ones go back to
    // the driver's.
    DriverData repaired = loaded;
    for (const DefaultField& field : kFields) field.copy(fresh, repaired);
    VendorOptions repairedVendor(freshVendor);
    // The trials need an accepted starting point, or a refusal would say nothing about the value
    // being tried.
    if (!accepted(printer, repaired, repairedVendor)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "The printer's defaults cannot be repaired.");
        return;
    }
    // Suppose the loaded quality is accepted and the loaded sides refused: quality moves into the
    // repaired set, while sides keeps the driver's value and is logged.
    for (const DefaultField& field : kFields) {
        DriverData trial = repaired;
        field.copy(loaded, trial);
        if (accepted(printer, trial, repairedVendor))
            field.copy(loaded, repaired);
        else
            logReset(printer, field.name);
    }
    for (int i = 0; i < loaded.num_vendor; ++i) {
        const char* name = loaded.vendor[i];
        // With no loaded value the driver's default stands, and nothing is logged.
        if (!loadedVendor.get(name)) continue;
        VendorOptions trial(repairedVendor);
        trial.set(name, loadedVendor.get(name));
        if (accepted(printer, repaired, trial))
            repairedVendor.set(name, loadedVendor.get(name));
        else
            logReset(printer, (std::string(name) + "-default").c_str());
    }
    // Leaves the printer with the complete repaired set, whichever trial came last.
    accepted(printer, repaired, repairedVendor);
}

void repairPrinter(pappl_printer_t* printer, void* /*context*/) {
    DriverData loaded;
    papplPrinterGetDriverData(printer, &loaded);
    ipp_t* loadedAttributes = papplPrinterGetDriverAttributes(printer);
    const VendorOptions loadedVendor(loaded, loadedAttributes);
    // The options hold their own copies of the strings, so the attributes can go before the
    // options are used.
    ippDelete(loadedAttributes);
    if (accepted(printer, loaded, loadedVendor)) return;

    // The driver's own defaults, as a new printer of the driver has them.
    DriverData fresh = loaded;
    ipp_t* freshAttributes = nullptr;
    // If the driver cannot be set up there is nothing to repair from, and the printer is left as
    // loaded.
    if (!setUpDriver(papplPrinterGetSystem(printer), papplPrinterGetDriverName(printer), nullptr, nullptr, &fresh,
                     &freshAttributes, nullptr))
        return;
    const VendorOptions freshVendor(fresh, freshAttributes);
    ippDelete(freshAttributes);
    repair(printer, loaded, loadedVendor, fresh, freshVendor);
}

}  // namespace

void repairLoadedDefaults(pappl_system_t* system) { papplSystemIteratePrinters(system, repairPrinter, nullptr); }

}  // namespace inkband::printerapp
