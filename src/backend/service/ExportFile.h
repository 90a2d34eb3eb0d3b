#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace varnel {

// An export's output file, buffered by hand in front of the descriptor so that every failing
// write and the close are seen with their errno, and nothing is reported as written that was
// not. It writes in large blocks: an export of a million documents takes a few hundred
// system calls, not tens of thousands.
class ExportFile {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    ExportFile();
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Creates the file or empties an existing one; the system's error text, or empty.
    std::string create(const std::string& path);

    // After the first failure nothing more reaches the file.
    void write(std::string_view bytes);

    // Hands what is buffered to the file now, so that a failure shows before more is asked
    // of the cluster.
    void flush();

    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // Flushes and closes; the first failure in the file's life, or empty.
    std::string close();

private:
    void writeFully(std::string_view bytes);

    int fd_ = -1;
    std::string path_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::string failure_;
};

}  // namespace varnel
