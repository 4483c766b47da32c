/*
 * Tests BoundedQueue's drop-newest overflow, its FIFO order, and how close interacts with push and
 * with blocking pops.
 */
#include "base/bounded_queue.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(BoundedQueue, FullQueueDropsTheNewestAndKeepsOrder) {
    kvn::BoundedQueue<int> queue(3);
    EXPECT_EQ(queue.push(1), kvn::PushResult::Queued);
    EXPECT_EQ(queue.push(2), kvn::PushResult::Queued);
    EXPECT_EQ(queue.push(3), kvn::PushResult::Queued);
    // With 3 of 3 slots used, the new value 4 is rejected and the queued values stay.
    EXPECT_EQ(queue.push(4), kvn::PushResult::DroppedFull);
    EXPECT_EQ(queue.try_pop(), 1);
    // One pop frees a slot, so 5 is accepted and goes behind 2 and 3.
    EXPECT_EQ(queue.push(5), kvn::PushResult::Queued);
    EXPECT_EQ(queue.try_pop(), 2);
    EXPECT_EQ(queue.try_pop(), 3);
    EXPECT_EQ(queue.try_pop(), 5);
    EXPECT_EQ(queue.try_pop(), std::nullopt);
}

TEST(BoundedQueue, CloseWakesAWaiterAndRefusesPushesButDrains) {
    kvn::BoundedQueue<int> queue(2);
    ASSERT_EQ(queue.push(7), kvn::PushResult::Queued);
    queue.close();
    EXPECT_EQ(queue.push(8), kvn::PushResult::Closed);
    // Values queued before close can still be popped.
    EXPECT_EQ(queue.pop_for(1s), 7);

    kvn::BoundedQueue<int> empty(2);
    std::thread closer([&] {
        std::this_thread::sleep_for(20ms);
        empty.close();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(empty.pop_for(10s), std::nullopt);
    // The 20 ms close should end the 10 s wait long before its deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // woken by close, not by the timeout
    closer.join();
}
