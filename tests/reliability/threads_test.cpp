// Contexts share no writable state: jobs on several threads at once produce
// the streams they produce one after another.
#include <gtest/gtest.h>

#include <thread>

#include "../windows/jobs.h"

namespace inkband::crosscheck {
namespace {

// Runs the same set of jobs first serially, then on four threads at once, and compares the streams
// job by job. The table binds the shared job runner to the interface functions under test.
const Api kApi{OutputOpen,         OutputInitTwo,    OutputInitPart,      OutputProduceThree,
               OutputFlushThree,   OutputFormFeedThree, OutputCompleteThree, OutputClose};

TEST(Threads, ConcurrentContextsMatchSerialRuns) {
    const std::vector<JobResult> serial = runJobs(kApi);
    for (const JobResult& job : serial) ASSERT_TRUE(job.error.empty()) << job.name << job.error;

    constexpr int kThreads = 4;
    // Sized before the threads start, so no element moves while they run; each thread writes only
    // the slot of its own index.
    std::vector<std::vector<JobResult>> concurrent(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&concurrent, t] { concurrent[static_cast<size_t>(t)] = runJobs(kApi); });
    for (std::thread& thread : threads) thread.join();

    for (const auto& results : concurrent) {
        // Stops here on a count mismatch, because the loop below indexes both lists together.
        ASSERT_EQ(results.size(), serial.size());
        for (size_t i = 0; i < serial.size(); ++i) {
            EXPECT_TRUE(results[i].error.empty()) << results[i].error;
            EXPECT_EQ(results[i].stream, serial[i].stream) << serial[i].name;
        }
    }
}

}  // namespace
}  // namespace inkband::crosscheck
