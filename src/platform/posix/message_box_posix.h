#pragma once

// What the message boxes of this side measure by.

namespace quorvix::platform {

/// The widest Qt lets a message box become on a screen \p screenWidth pixels wide, whatever its text asks for:
/// the whole width on a small screen (1,024 pixels or fewer), else 480 pixels less, and 1,000 at most. A label
/// wider than that is cut off at the box's edge, so the box's text is wrapped within it.
int MessageBoxWidthLimit(int screenWidth);

} // namespace quorvix::platform
