#include "backend/system/ProcessReport.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
// windows.h first
#include <psapi.h>
#include <tlhelp32.h>
#elif defined(__linux__)
#include <malloc.h>
#include <sched.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNEL_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNEL_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(VARNEL_SANITIZER_ALLOCATOR)
// The sanitizer runtime's allocator statistics; GCC ships no header that declares them.
extern "C" {
std::size_t __sanitizer_get_current_allocated_bytes();
std::size_t __sanitizer_get_heap_size();
}
#endif

namespace varnel::processreport {

namespace {

constexpr const char* kOs =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#elif defined(__linux__)
    "linux";
#elif defined(__FreeBSD__)
    "freebsd";
#else
    "unknown";
#endif

constexpr const char* kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    "386";
#elif defined(__arm__) || defined(_M_ARM)
    "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
        "unknown";
#endif

std::string compilerText() {
    char buffer[96];
#if defined(__clang__)
    std::snprintf(buffer, sizeof buffer, "clang %d.%d.%d", __clang_major__, __clang_minor__,
                  __clang_patchlevel__);
#elif defined(__GNUC__)
    std::snprintf(buffer, sizeof buffer, "gcc %d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    std::snprintf(buffer, sizeof buffer, "msvc %d", _MSC_FULL_VER);
#else
    std::snprintf(buffer, sizeof buffer, "c++ %ld", static_cast<long>(__cplusplus));
#endif
    std::string text = buffer;
#if defined(_GLIBCXX_RELEASE)
    text += ", libstdc++ " + std::to_string(_GLIBCXX_RELEASE);
#elif defined(_LIBCPP_VERSION)
    text += ", libc++ " + std::to_string(_LIBCPP_VERSION);
#endif
    return text;
}

int usableCpus() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(CPU_COUNT(&set), 1);
    }
#endif
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

#if defined(__linux__)
// A "Name:   1234 kB" figure of /proc/self/status, in bytes (or a plain count); 0 when absent.
std::uint64_t statusFigure(const std::string& status, const char* name) {
    const std::string key = std::string(name) + ":";
    std::size_t at = status.find("\n" + key);
    if (at == std::string::npos) {
        if (status.compare(0, key.size(), key) != 0) {
            return 0;
        }
        at = 0;
    } else {
        at += 1;
    }
    unsigned long long value = 0;
    char unit[8] = {};
    const int read = std::sscanf(status.c_str() + at + key.size(), " %llu %7s", &value, unit);
    if (read < 1) {
        return 0;
    }
    return read == 2 && std::string(unit) == "kB" ? value * 1024 : value;
}

std::string procStatus() {
    std::ifstream in("/proc/self/status");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

#if defined(_WIN32)
int windowsThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 1;
    }
    const DWORD self = GetCurrentProcessId();
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            ++count;
        }
    }
    CloseHandle(snapshot);
    return count;
}
#endif

std::atomic<AllocationCounter> gAllocationCounter{nullptr};

// The heap figures of the allocator that serves malloc, where it keeps them. A sanitizer
// build allocates through the sanitizer's own heap, which glibc's figures never see.
bool readAllocatorHeap([[maybe_unused]] Figures& f) {
#if defined(VARNEL_SANITIZER_ALLOCATOR)
    const std::uint64_t inUse = __sanitizer_get_current_allocated_bytes();
    f.heapAllocatedBytes = inUse;
    f.heapInUseBytes = inUse;
    f.heapSystemBytes = std::max<std::uint64_t>(__sanitizer_get_heap_size(), inUse);
    f.heapIdleBytes = f.heapSystemBytes - inUse;
    return true;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 heap = mallinfo2();
    f.heapAllocatedBytes = heap.uordblks + heap.hblkhd;
    f.heapInUseBytes = heap.uordblks + heap.hblkhd;
    f.heapSystemBytes = heap.arena + heap.hblkhd;
    f.heapIdleBytes = heap.fordblks;
    return true;
#else
    return false;
#endif
}

std::string mb(std::uint64_t bytes) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(bytes) / 1024.0 / 1024.0);
    return buffer;
}

// Go-style fraction: v / 10^precision as ".ddd" without trailing zeros; v keeps the quotient.
std::string fraction(std::uint64_t& v, int precision) {
    std::string digits;
    bool significant = false;
    for (int i = 0; i < precision; ++i) {
        const auto digit = static_cast<char>('0' + v % 10);
        significant = significant || digit != '0';
        if (significant) {
            digits.insert(digits.begin(), digit);
        }
        v /= 10;
    }
    return significant ? "." + digits : std::string();
}

}  // namespace

void setAllocationCounter(AllocationCounter counter) {
    gAllocationCounter.store(counter, std::memory_order_release);
}

const char* operatingSystemName() {
    return kOs;
}

std::string durationText(std::chrono::nanoseconds duration) {
    const std::int64_t count = duration.count();
    if (count == 0) {
        return "0s";
    }
    const bool negative = count < 0;
    // The magnitude of the most negative count still fits the unsigned type.
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::string text;
    if (u < 1000000000ULL) {
        if (u < 1000) {
            text = std::to_string(u) + "ns";
        } else if (u < 1000000) {
            const std::string frac = fraction(u, 3);
            text = std::to_string(u) + frac + "\u00b5s";
        } else {
            const std::string frac = fraction(u, 6);
            text = std::to_string(u) + frac + "ms";
        }
    } else {
        const std::string frac = fraction(u, 9);
        text = std::to_string(u % 60) + frac + "s";
        u /= 60;
        if (u > 0) {
            text = std::to_string(u % 60) + "m" + text;
            u /= 60;
            if (u > 0) {
                text = std::to_string(u) + "h" + text;
            }
        }
    }
    return negative ? "-" + text : text;
}

std::string localDateTime(std::time_t moment) {
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

Figures gather() {
    Figures f;
    f.runtimeName = "C++";
    f.runtimeVersion = compilerText();
    f.os = operatingSystemName();
    f.arch = kArch;
    f.cpus = usableCpus();
    f.now = std::time(nullptr);

    if (const AllocationCounter counter = gAllocationCounter.load(std::memory_order_acquire)) {
        const AllocationCounts counts = counter();
        f.allocations = counts.allocations;
        f.frees = std::min(counts.frees, counts.allocations);
        f.heapObjects = f.allocations - f.frees;
        f.allocatedBytes = counts.bytesAllocated - std::min(counts.bytesFreed, counts.bytesAllocated);
        f.totalAllocatedBytes = counts.bytesAllocated;
    }
    if (readAllocatorHeap(f)) {
        // The allocator sees every block, those of C libraries too, not only the program's news.
        f.allocatedBytes = f.heapInUseBytes;
    } else {
        f.heapAllocatedBytes = f.allocatedBytes;
        f.heapInUseBytes = f.allocatedBytes;
        f.heapSystemBytes = f.allocatedBytes;
    }
    // No allocator keeps a running total, so it is the counter's; it is never shown below
    // what is in use now, which is all that is known of it without a counter.
    f.totalAllocatedBytes = std::max(f.totalAllocatedBytes, f.allocatedBytes);

#if defined(__linux__)
    const std::string status = procStatus();
    f.tasks = static_cast<int>(statusFigure(status, "Threads"));
    f.systemBytes = statusFigure(status, "VmRSS");
    f.stackInUseBytes = statusFigure(status, "VmStk");
#elif defined(_WIN32)
    f.tasks = windowsThreadCount();
    PROCESS_MEMORY_COUNTERS_EX memory{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
        f.systemBytes = memory.PrivateUsage;
    }
#endif
    f.tasks = std::max(f.tasks, 1);
    f.systemBytes = std::max(f.systemBytes, f.heapSystemBytes);
    return f;
}

std::string render(const Figures& f) {
    char pct[64];
    std::snprintf(pct, sizeof pct, "%.4f%%", f.collectionCpuFraction * 100.0);
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += '\n';
    };
    line("基本信息:");
    line("- " + f.runtimeName + "版本: " + f.runtimeVersion);
    line("- 操作系统: " + f.os);
    line("- 体系结构: " + f.arch);
    line("- CPU数量: " + std::to_string(f.cpus));
    line("- 协程数量: " + std::to_string(f.tasks));
    line("- 当前时间戳: " + localDateTime(f.now));
    line("");
    line("内存统计:");
    line("- 已分配内存: " + mb(f.allocatedBytes) + " MB");
    line("- 总分配内存: " + mb(f.totalAllocatedBytes) + " MB");
    line("- 系统内存: " + mb(f.systemBytes) + " MB");
    line("- 堆分配: " + mb(f.heapAllocatedBytes) + " MB");
    line("- 堆系统内存: " + mb(f.heapSystemBytes) + " MB");
    line("- 堆空闲: " + mb(f.heapIdleBytes) + " MB");
    line("- 堆使用中: " + mb(f.heapInUseBytes) + " MB");
    line("- 栈使用中: " + mb(f.stackInUseBytes) + " MB");
    line("- 堆对象数量: " + std::to_string(f.heapObjects));
    line("- 内存分配次数: " + std::to_string(f.allocations));
    line("- 内存释放次数: " + std::to_string(f.frees));
    line("");
    line("垃圾回收统计:");
    line("- 垃圾回收运行次数: " + std::to_string(f.collections));
    line("- 上次垃圾回收时间: " + localDateTime(f.lastCollection));
    line("- 下次垃圾回收限制: " + mb(f.nextCollectionBytes) + " MB");
    line("- 垃圾回收CPU占比: " + std::string(pct));
    line("- 垃圾回收总暂停时间: " + durationText(f.collectionPause));
    return out;
}

}  // namespace varnel::processreport
