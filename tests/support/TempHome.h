#pragma once

#include <string>

namespace varnel::test {

// A fresh temporary folder set as $HOME (and as the working directory) for the life of
// the object; the previous values come back and the folder is removed afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return path_; }
    std::string settingsFolder() const { return path_ + "/.varnel"; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

    static std::string read(const std::string& path);
    static void write(const std::string& path, const std::string& contents);

private:
    std::string path_;
    std::string previousHome_;
    bool hadHome_ = false;
    std::string previousCwd_;
};

}  // namespace varnel::test
