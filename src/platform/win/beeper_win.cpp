/*
 * Plays the system's default sound through MessageBeep behind the Beeper interface; a failed beep
 * goes unreported.
 */
#include "platform/beeper.h"

#include <windows.h>

namespace quorvix::platform {
namespace {

class SystemBeeper final : public Beeper {
public:
    void beep() override { (void)MessageBeep(MB_OK); }
};

} // namespace

std::unique_ptr<Beeper> MakeBeeper() {
    return std::make_unique<SystemBeeper>();
}

} // namespace quorvix::platform
