// Runs a test body once per set of byte-scan kernels this build and processor
// have, restoring the kernels chosen at load afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "context/bytescan.h"

namespace inkband::test {

template <typename Body>
void forEachByteScanKernel(Body&& body) {
    const std::string chosen = detail::byteScanKernels();
    int ran = 0;
    for (const char* name : {"avx2", "sse2", "portable"}) {
        if (!detail::testing::useByteScanKernels(name)) continue;
        SCOPED_TRACE(std::string("kernels ") + name);
        body();
        ++ran;
    }
    EXPECT_TRUE(detail::testing::useByteScanKernels(chosen.c_str()));
    EXPECT_GE(ran, 1) << "the portable kernels are always there";
}

}  // namespace inkband::test
