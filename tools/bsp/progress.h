#pragma once
// Progress of a long operation on stderr. On a terminal one bar is redrawn in place; anywhere
// else (a file, a pipe, a log) it is plain lines, one per tenth of the work, so a log holds no
// carriage returns.
#include <cstdint>
#include <cstdio>

namespace bsp {

class Progress {
  public:
    // total: the units of work (0 counts as 1). terminal: draw the bar in place.
    Progress(uint32_t total, FILE* out, bool terminal);
    // The progress bar on a terminal exactly when stderr is one.
    static Progress OnStderr(uint32_t total);

    // left: the units of work not done yet.
    void Show(uint32_t left);
    void Finish();

  private:
    uint32_t total_;
    FILE* out_;
    bool terminal_;
    int last_ = -1;
};

}  // namespace bsp
