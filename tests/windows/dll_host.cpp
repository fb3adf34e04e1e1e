// A Windows host of inkband.dll: loads it, checks its export table (every
// export by name and by ordinal, the six legacy names on one function), and
// prints the digest of the cross-check jobs run through it.
//   dll_host PATH\inkband.dll
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "jobs.h"

namespace {

// Names in ordinal order.
constexpr const char* kExports[14] = {
    "OutputClose",      "OutputComplete",      "OutputCompleteThree", "OutputFlush",
    "OutputFlushThree", "OutputFormFeed",      "OutputFormFeedThree", "OutputInit",
    "OutputInitPart",   "OutputInitTwo",       "OutputOpen",          "OutputProduce",
    "OutputProduceThree", "OutputProduceTwo"};
// Ordinals count from 1, so kExports needs ordinal - 1: 2 is OutputComplete and 14 is
// OutputProduceTwo.
constexpr int kLegacy[6] = {2, 4, 6, 8, 12, 14};

int failures = 0;

// Records a failure and carries on, so one run lists all the mismatches in the export table.
void check(bool ok, const char* what, const char* name) {
    if (ok) return;
    std::printf("FAIL %s: %s\n", what, name);
    ++failures;
}

FARPROC byName(HMODULE dll, const char* name) { return GetProcAddress(dll, name); }
FARPROC byOrdinal(HMODULE dll, int ordinal) {
    // GetProcAddress takes an ordinal in the low word of its name argument, which is what
    // MAKEINTRESOURCEA builds.
    return GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
}

template <typename T>
T entry(HMODULE dll, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(byName(dll, name)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dll_host inkband.dll\n");
        return 2;
    }
    HMODULE dll = LoadLibraryA(argv[1]);
    if (dll == nullptr) {
        std::fprintf(stderr, "dll_host: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    for (int ordinal = 1; ordinal <= 14; ++ordinal) {
        const char* name = kExports[ordinal - 1];
        const FARPROC named = byName(dll, name);
        // Checked apart from the ordinal, because two failed lookups would both be null and
        // compare equal.
        check(named != nullptr, "export by name", name);
        check(named == byOrdinal(dll, ordinal), "ordinal agrees with name", name);
    }
    check(byOrdinal(dll, 15) == nullptr, "no fifteenth export", "ordinal 15");
    const FARPROC legacy = byOrdinal(dll, kLegacy[0]);
    for (int ordinal : kLegacy) {
        check(byOrdinal(dll, ordinal) == legacy, "legacy names share one function", kExports[ordinal - 1]);
        const auto call = reinterpret_cast<int32_t (*)()>(reinterpret_cast<void*>(byOrdinal(dll, ordinal)));
        // The null test comes first so that a missing export is reported instead of called. It
        // also covers the case where all six lookups are null and so agree with each other.
        check(call != nullptr && call() == -128, "legacy entry returns -128", kExports[ordinal - 1]);
    }
    // Stopping here means the eight names looked up below are known to resolve, since each is in
    // kExports.
    if (failures != 0) return 1;

    using namespace inkband::crosscheck;
    const Api api{
        entry<decltype(Api::open)>(dll, "OutputOpen"),
        entry<decltype(Api::initTwo)>(dll, "OutputInitTwo"),
        entry<decltype(Api::initPart)>(dll, "OutputInitPart"),
        entry<decltype(Api::produce)>(dll, "OutputProduceThree"),
        entry<decltype(Api::flush)>(dll, "OutputFlushThree"),
        entry<decltype(Api::formFeed)>(dll, "OutputFormFeedThree"),
        entry<decltype(Api::complete)>(dll, "OutputCompleteThree"),
        entry<decltype(Api::close)>(dll, "OutputClose"),
    };
    const auto results = runJobs(api);
    // Printed before the errors are examined, so a failed job still shows its error line.
    std::fputs(digest(results).c_str(), stdout);
    // The results own their strings and bytes, so they can still be read after the DLL is
    // unloaded.
    FreeLibrary(dll);
    for (const auto& result : results)
        if (!result.error.empty()) return 1;
    return 0;
}
