// File dialogs answered by the test: each request is remembered and gets the next answer (an
// empty one, as a cancelled dialog, once they run out).
#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "demo/zarn_data_io.h"

namespace zarn::test {

struct FakeDialogs {
    std::deque<QString> answers;
    std::vector<FileRequest> asked;

    void install() {
        DataIO::set_file_dialog([this](QWidget*, const FileRequest& r) {
            asked.push_back(r);
            if (answers.empty()) return QString();
            const QString a = answers.front();
            answers.pop_front();
            return a;
        });
    }
};

}  // namespace zarn::test
