#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/system/ProcessReport.h"
#include "backend/system/Update.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;
using processreport::durationText;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A figure's format: '9' a digit, '+' one or more of the character before, anything else itself.
bool matchesShape(const std::string& value, const std::string& shape) {
    std::size_t v = 0;
    for (std::size_t s = 0; s < shape.size(); ++s) {
        const bool many = s + 1 < shape.size() && shape[s + 1] == '+';
        const auto fits = [&](char c) { return shape[s] == '9' ? (c >= '0' && c <= '9') : c == shape[s]; };
        if (v >= value.size() || !fits(value[v])) {
            return false;
        }
        ++v;
        if (many) {
            while (v < value.size() && fits(value[v])) {
                ++v;
            }
            ++s;
        }
    }
    return v == value.size();
}

TEST(ProcessReport, HasItsLinesInOrderWithTheirFormats) {
    const std::string report = Update().GetProcessInfo();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), '\n');
    const auto lines = linesOf(report);

    const std::string number = "9+";
    const std::string mb = "9+.99 MB";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"基本信息:", ""},
        {"- C++版本: ", "*"},
        {"- 操作系统: ", "linux"},
#if defined(__x86_64__)
        {"- 体系结构: ", "amd64"},
#else
        {"- 体系结构: ", "*"},
#endif
        {"- CPU数量: ", number},
        {"- 协程数量: ", number},
        {"- 当前时间戳: ", "9999-99-99 99:99:99"},
        {"", ""},
        {"内存统计:", ""},
        {"- 已分配内存: ", mb},
        {"- 总分配内存: ", mb},
        {"- 系统内存: ", mb},
        {"- 堆分配: ", mb},
        {"- 堆系统内存: ", mb},
        {"- 堆空闲: ", mb},
        {"- 堆使用中: ", mb},
        {"- 栈使用中: ", mb},
        {"- 堆对象数量: ", number},
        {"- 内存分配次数: ", number},
        {"- 内存释放次数: ", number},
        {"", ""},
        {"垃圾回收统计:", ""},
        {"- 垃圾回收运行次数: ", "0"},
        {"- 上次垃圾回收时间: ", processreport::localDateTime(0)},
        {"- 下次垃圾回收限制: ", "0.00 MB"},
        {"- 垃圾回收CPU占比: ", "0.0000%"},
        {"- 垃圾回收总暂停时间: ", "0s"},
    };
    ASSERT_EQ(lines.size(), expected.size()) << report;
    int figures = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& [label, shape] = expected[i];
        ASSERT_EQ(lines[i].rfind(label, 0), 0U) << "line " << i << ": " << lines[i];
        const std::string value = lines[i].substr(label.size());
        if (shape == "*") {
            EXPECT_FALSE(value.empty() || value.front() == ' ') << "line " << i << ": " << lines[i];
        } else {
            EXPECT_TRUE(matchesShape(value, shape)) << "line " << i << ": " << lines[i];
        }
        figures += label.rfind("- ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(figures, 22);
    EXPECT_EQ(processreport::localDateTime(0).size(), 19U);
}

TEST(ProcessReport, FiguresFollowTheProcess) {
    // A second live thread shows in the task count.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::thread parked([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
    });

    const auto before = processreport::gather();
    std::vector<std::unique_ptr<char[]>> kept;
    for (int i = 0; i < 100; ++i) {
        kept.push_back(std::make_unique<char[]>(4096));
    }
    const auto after = processreport::gather();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_one();
    parked.join();

    EXPECT_GE(after.tasks, 2);
    EXPECT_GE(after.cpus, 1);
    // The allocator's own figures see the blocks.
    EXPECT_GE(after.heapInUseBytes, before.heapInUseBytes + 200 * 1024);
    EXPECT_EQ(after.allocatedBytes, after.heapInUseBytes);
    EXPECT_LE(after.allocatedBytes, after.totalAllocatedBytes);
    EXPECT_LE(after.heapInUseBytes, after.heapSystemBytes);
    EXPECT_GT(after.systemBytes, 0U);
    // This program counts no allocations.
    EXPECT_EQ(after.allocations, 0U);
    EXPECT_EQ(after.frees, 0U);
    EXPECT_EQ(after.heapObjects, 0U);
}

processreport::AllocationCounts gCounted;

TEST(ProcessReport, TakesTheCountsOfARegisteredCounter) {
    struct Case {
        processreport::AllocationCounts counted;
        std::uint64_t frees;
        std::uint64_t heapObjects;
    };
    // A counter read while another thread frees may see more frees than allocations.
    const Case cases[] = {
        {{1000, 400, 64000, 16000}, 400, 600},
        {{10, 12, 100, 120}, 10, 0},
    };
    processreport::setAllocationCounter([] { return gCounted; });
    for (const Case& c : cases) {
        gCounted = c.counted;
        const auto f = processreport::gather();
        EXPECT_EQ(f.allocations, c.counted.allocations);
        EXPECT_EQ(f.frees, c.frees);
        EXPECT_EQ(f.heapObjects, c.heapObjects);
        EXPECT_GE(f.totalAllocatedBytes, c.counted.bytesAllocated);
        EXPECT_GE(f.totalAllocatedBytes, f.allocatedBytes);
    }
    processreport::setAllocationCounter(nullptr);
    EXPECT_EQ(processreport::gather().allocations, 0U);
}

TEST(DurationText, FollowsTheUnitRules) {
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {0ns, "0s"},
        {1ns, "1ns"},
        {45ns, "45ns"},
        {999ns, "999ns"},
        {1us, "1\u00b5s"},
        {250us, "250\u00b5s"},
        {1500ns, "1.5\u00b5s"},
        {1ms, "1ms"},
        {1500us, "1.5ms"},
        {1234567ns, "1.234567ms"},
        {1s, "1s"},
        {2500ms, "2.5s"},
        {1000000001ns, "1.000000001s"},
        {59s, "59s"},
        {60s, "1m0s"},
        {90s, "1m30s"},
        {3600s, "1h0m0s"},
        {3661s + 500ms, "1h1m1.5s"},
        {100h, "100h0m0s"},
        {-1500ms, "-1.5s"},
        {-45ns, "-45ns"},
    };
    for (const auto& [duration, text] : cases) {
        EXPECT_EQ(durationText(duration), text) << duration.count() << "ns";
    }
    // The most negative duration has no positive counterpart in the same type.
    EXPECT_EQ(durationText(std::chrono::nanoseconds::min()), "-2562047h47m16.854775808s");
}

}  // namespace
}  // namespace varnel
