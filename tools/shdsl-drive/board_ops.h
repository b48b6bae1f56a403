// Operations other engine areas add to `shdsl-drive board`, each in a file of
// its own, registered with a static BoardOp. The board command maps the
// register window before it runs one.
#pragma once

#include <string>
#include <vector>

namespace drive {

struct BoardOp {
    // take: consumes the operation's arguments after a[i] (advancing i) or
    // calls usageError; run: 0 success, non-zero failure.
    BoardOp(const char* name, std::vector<std::string> (*take)(const std::vector<std::string>& a, size_t& i),
            int (*run)(const std::vector<std::string>& args));
    const char* name;
    std::vector<std::string> (*take)(const std::vector<std::string>& a, size_t& i);
    int (*run)(const std::vector<std::string>& args);
};

const BoardOp* findBoardOp(const std::string& name);

}  // namespace drive
