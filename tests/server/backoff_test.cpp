/*
 * Checks the signaling rate limits. PasswordBackoff keeps a record of failures per key and returns
 * a wait that doubles after a few free tries. It forgets a record on success, after a long quiet
 * period, or when the table is full. TokenBucket allows a burst and then a steady rate. Times are
 * passed in, so no test sleeps.
 */
#include "signaling/backoff.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using kvn::signaling::BackoffPolicy;
using kvn::signaling::PasswordBackoff;
using kvn::signaling::TokenBucket;
using Clock = std::chrono::steady_clock;

TEST(SignalBackoff, ThreeFailuresAreFreeThenEachDoublesTheWait) {
    PasswordBackoff<std::string> backoff;
    const auto t0 = Clock::now();
    std::vector<std::chrono::milliseconds> waits;
    for (int i = 0; i < 7; ++i) waits.push_back(backoff.record_failure("203.0.113.9", t0));
    // Failures four to seven wait 2s, 4s, 8s and 16s.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{0ms, 0ms, 0ms, 2s, 4s, 8s, 16s}));
    // blocked_for returns the time left on the last wait. That wait was 16s from t0, so 15s remain
    // at t0+1s and nothing remains at t0+16s.
    EXPECT_EQ(backoff.blocked_for("203.0.113.9", t0 + 1s), 15s);
    EXPECT_FALSE(backoff.blocked_for("203.0.113.9", t0 + 16s));
    EXPECT_FALSE(backoff.blocked_for("198.51.100.1", t0)) << "keys are independent";
}

TEST(SignalBackoff, TheWaitStopsGrowingAtTheCap) {
    PasswordBackoff<int> backoff;
    // Doubling would take the wait from 512s to 1024s at failure 13, which is above the 15-minute
    // cap, so the cap holds from there on.
    EXPECT_EQ(backoff.wait_after(12), 512s);
    EXPECT_EQ(backoff.wait_after(13), 15min);
    EXPECT_EQ(backoff.wait_after(1000), 15min);
}

TEST(SignalBackoff, SuccessAndLongQuietClearTheRecord) {
    PasswordBackoff<int> backoff;
    const auto t0 = Clock::now();
    for (int i = 0; i < 5; ++i) backoff.record_failure(7, t0);
    backoff.record_success(7);
    EXPECT_FALSE(backoff.blocked_for(7, t0));
    EXPECT_EQ(backoff.record_failure(7, t0), 0ms) << "counting starts again";

    for (int i = 0; i < 5; ++i) backoff.record_failure(8, t0);
    EXPECT_EQ(backoff.record_failure(8, t0 + 2h), 0ms) << "an hour without failures forgets the record";
}

TEST(SignalBackoff, TheTableIsBounded) {
    BackoffPolicy policy;
    policy.max_records = 3;
    PasswordBackoff<int> backoff(policy);
    const auto t0 = Clock::now();
    // Ten keys fail at increasing times into a table of three, and the table must stay at three
    // records.
    for (int key = 0; key < 10; ++key) backoff.record_failure(key, t0 + std::chrono::seconds(key));
    EXPECT_EQ(backoff.size(), 3u);
}

TEST(SignalTokenBucket, AllowsTheBurstThenTheRate) {
    const auto t0 = Clock::now();
    // The rows fit a rate of 10 tokens per second with a burst of 5. Only 5 of 20 takes succeed at
    // t0, and 100ms later exactly one new token is there.
    TokenBucket bucket(10.0, 5.0, t0);
    int taken = 0;
    for (int i = 0; i < 20; ++i) taken += bucket.take(t0) ? 1 : 0;
    EXPECT_EQ(taken, 5);
    EXPECT_TRUE(bucket.take(t0 + 100ms));
    EXPECT_FALSE(bucket.take(t0 + 100ms));
}

}  // namespace
