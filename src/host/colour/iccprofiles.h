// Colour management through lcms2: the ICC profiles images carry, a
// printer's output profile made from measurements, and the output profile of
// a mode's built-in ink model.
//
// The channels of an output profile are the mode's source planes in their
// order, each an ink amount (0 .. 65535: none to the plane's solid, in the
// linearised amounts of planetone.h), so that the planes' linearisation and
// halftoning follow it as they follow the built-in colour table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/colour/colourtoink.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

struct Image;

// An lcms2 transform of 16-bit pixels. Input pixels are 3 samples each (RGB;
// for a grey profile the first sample is read); output pixels have
// outputChannels() samples. Safe to use from several threads at once.
class PixelTransform {
public:
    PixelTransform(void* handle, size_t outputChannels) : handle_(handle), channels_(outputChannels) {}
    ~PixelTransform();
    PixelTransform(const PixelTransform&) = delete;
    PixelTransform& operator=(const PixelTransform&) = delete;

    size_t outputChannels() const { return channels_; }
    void apply(const uint16_t* in, uint16_t* out, size_t pixels) const;

private:
    void* handle_;
    size_t channels_;
};

// A printer's output profile, checked against a mode.
class OutputProfile {
public:
    // Reads `path` and checks that it is an ICC output profile whose
    // channels are the mode's planes. Throws std::runtime_error naming the
    // file and what is wrong.
    static std::shared_ptr<const OutputProfile> load(const std::string& path, const modeinfo::ModeInfo& mode);
    // The same for a profile in memory; `name` ("profile 'FILE'") starts
    // the messages.
    static std::shared_ptr<const OutputProfile> fromBytes(std::span<const uint8_t> bytes, const std::string& name,
                                                          const modeinfo::ModeInfo& mode);
    ~OutputProfile();
    OutputProfile(const OutputProfile&) = delete;
    OutputProfile& operator=(const OutputProfile&) = delete;

    size_t channels() const { return channels_; }
    void* handle() const { return handle_; }

private:
    OutputProfile(void* handle, size_t channels) : handle_(handle), channels_(channels) {}
    void* handle_;
    size_t channels_;
};

// sRGB to the output profile's ink amounts, with the intent.
std::shared_ptr<const PixelTransform> srgbToOutput(const OutputProfile& output, Intent intent);

// The transform of an image's embedded profile to 16-bit sRGB, or to the
// output profile when one is given. Null for no profile; null too, with one
// warning line on stderr naming the image, for a profile that cannot be used
// (damaged, unreadable, of the wrong class, or of a colour space that is not the
// image's): the image is then taken as sRGB.
std::shared_ptr<const PixelTransform> embeddedProfileTransform(const Image& image, Intent intent,
                                                               const OutputProfile* output,
                                                               const std::string& imageName);

// A mode's ink model (the built-in one or a measured one, as its
// description says) as an ICC v2.4 output profile (Lab PCS):
// AToB0 the forward model, BToA0/1/2 its inverse for the perceptual,
// relative colorimetric and saturation intents (from the mode's colour
// tables, so that sRGB separates as the built-in route separates it; colours
// beyond sRGB are first mapped onto its surface at constant hue), the media
// white the paper.
// `settings` gives the black generation and ink limit (its intent is not
// used).
std::vector<uint8_t> modeProfile(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& model,
                                 const SeparationSettings& settings);

}  // namespace inkband::host
