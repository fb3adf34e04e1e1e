// The bytes of an lcms2 profile built by a test, as a file or an image
// would carry them.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace inkband::test {

// Saves `profile` and closes it.
inline std::vector<uint8_t> profileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    const bool sized = cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    const bool saved = sized && cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    if (!saved) throw std::runtime_error("the test's profile cannot be saved");
    return bytes;
}

}  // namespace inkband::test
