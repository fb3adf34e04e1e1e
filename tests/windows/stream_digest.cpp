// Prints the digest of the cross-check jobs run against the library this
// program links (the Linux shared library).
#include <cstdio>

#include "jobs.h"

int main() {
    const inkband::crosscheck::Api api{OutputOpen,        OutputInitTwo,       OutputInitPart,
                                       OutputProduceThree, OutputFlushThree,   OutputFormFeedThree,
                                       OutputCompleteThree, OutputClose};
    const auto results = inkband::crosscheck::runJobs(api);
    std::fputs(inkband::crosscheck::digest(results).c_str(), stdout);
    for (const auto& result : results)
        if (!result.error.empty()) return 1;
    return 0;
}
