#pragma once
// Progress of a long operation on standard error. On a terminal one bar is redrawn in place;
// anywhere else (a file, a pipe, a log) it is plain lines, one per tenth of the work, so a log
// holds no carriage returns. --quiet shows none.
#include <cstdint>
#include <cstdio>
#include <string>

namespace bsp::cli {

class Progress {
  public:
    Progress(FILE* out, bool terminal, bool enabled);
    // The bar on standard error, drawn in place when it is a terminal.
    static Progress OnStderr(bool enabled);

    // done of total units; detail names what is happening ("writing, 2.0 MiB written").
    void Show(uint64_t done, uint64_t total, const std::string& detail);
    void Finish();

  private:
    FILE* out_;
    bool terminal_, enabled_;
    int last_ = -1;
    std::string lastDetail_;
};

}  // namespace bsp::cli
