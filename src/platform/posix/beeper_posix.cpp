/*
 * Sounds the desktop's alert through Qt; callers own the beeper and see only the Beeper interface.
 */
#include "platform/beeper.h"

#include <QApplication>

namespace quorvix::platform {
namespace {

class QtBeeper final : public Beeper {
public:
    void beep() override { QApplication::beep(); }
};

} // namespace

std::unique_ptr<Beeper> MakeBeeper() {
    return std::make_unique<QtBeeper>();
}

} // namespace quorvix::platform
