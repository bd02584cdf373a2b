#include "engine/list_file.h"

#include "engine/part_set.h"
#include "fs/file_system.h"
#include "shared/file_helpers.h"
#include "shared/path_helpers.h"
#include "shared/text_helpers.h"

#include <algorithm>
#include <array>

namespace quorvix {

std::string ListFilePath(const std::string& backupPath) {
    const std::string path = TrimSpaces(backupPath);
    return SiblingPath(path, PathPart(path, PathComponent::BaseName) + ".txt");
}

namespace {

// Takes the decimal number at the front of \p text off it; false when there is none.
bool TakeNumber(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    text.remove_prefix(digits);
    return digits > 0;
}

// Takes \p word off the front of \p text; false when the text does not begin with it.
bool TakeWord(std::string_view& text, std::string_view word) {
    if (!text.starts_with(word)) {
        return false;
    }
    text.remove_prefix(word.size());
    return true;
}

// "N file name(s) found[ of which M is|are CORRUPT] - Max name size is K"
bool IsSummaryLine(std::string_view line) {
    if (!TakeNumber(line) || !TakeWord(line, " file name")) {
        return false;
    }
    (void)TakeWord(line, "s");
    if (!TakeWord(line, " found")) {
        return false;
    }
    if (TakeWord(line, " of which ") &&
        !(TakeNumber(line) && (TakeWord(line, " is CORRUPT") || TakeWord(line, " are CORRUPT")))) {
        return false;
    }
    return TakeWord(line, " - Max name size is ") && TakeNumber(line) && line.empty();
}

// The first line of a list: its summary, or the text of a listing that stopped.
bool IsFirstLine(std::string_view line) {
    if (line == "File name is blank" || IsSummaryLine(line)) {
        return true;
    }
    return line.starts_with("File ") &&
           (line.ends_with(" not found") || line.ends_with(" is not available") || line.ends_with(" is too short"));
}

// Reads a list's text piece by piece. Entry lines can run to megabytes (a name with thousands of damage notes), so
// only the first line is kept whole; every later line is checked byte by byte as it passes.
class ListTextCheck {
public:
    // Takes the next piece of the text; false as soon as the text cannot be a list's.
    bool feed(std::string_view piece) {
        return std::ranges::all_of(piece, [this](char c) { return take(static_cast<unsigned char>(c)); });
    }
    // Whether the text fed so far, taken as the whole, is a list's.
    [[nodiscard]] bool finish() const {
        switch (m_state) {
        case State::FirstLine:
            return m_firstLine.empty() || IsFirstLine(m_firstLine);
        case State::LineStart: // a line end after the last line
        case State::EntryLine:
            return true;
        case State::LineFeed:
            return false;
        }
        return false;
    }

private:
    enum class State { FirstLine, LineStart, EntryLine, LineFeed };
    static constexpr std::size_t kLongestFirstLine = 65536;

    bool take(unsigned char c) {
        switch (m_state) {
        case State::FirstLine:
            if (c == '\r' || c == '\n') {
                if (!IsFirstLine(m_firstLine)) {
                    return false;
                }
                m_state = c == '\r' ? State::LineFeed : State::LineStart;
                return true;
            }
            if (c < 0x20 || m_firstLine.size() == kLongestFirstLine) {
                return false;
            }
            m_firstLine.push_back(static_cast<char>(c));
            return true;
        case State::LineFeed:
            m_state = State::LineStart;
            return c == '\n';
        case State::LineStart:
            m_state = State::EntryLine;
            return c == '\\';
        case State::EntryLine:
            if (c == '\r' || c == '\n') {
                m_state = c == '\r' ? State::LineFeed : State::LineStart;
                return true;
            }
            return c >= 0x20;
        }
        return false;
    }

    State m_state = State::FirstLine;
    std::string m_firstLine;
};

} // namespace

bool IsListFileText(std::string_view text) {
    ListTextCheck check;
    return check.feed(text) && check.finish();
}

bool IsListFile(const std::string& path) {
    fs::InputFile file;
    if (!file.open(path)) {
        return false;
    }
    ListTextCheck check;
    std::array<char, 65536> piece{};
    for (;;) {
        const std::int64_t n = file.read(piece.data(), piece.size());
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return check.finish();
        }
        if (!check.feed(std::string_view(piece.data(), static_cast<std::size_t>(n)))) {
            return false;
        }
    }
}

std::string ListFileRefusal(const std::string& backupPath, ListFileReplace replace) {
    const std::string target = ListFilePath(backupPath);
    std::string refusal = WriteTargetRefusal(backupPath, target);
    // A folder or a device there is refused by the writing itself, with its own reason.
    if (refusal.empty() && replace == ListFileReplace::OnlyAList &&
        fs::QueryEntry(target).kind == fs::EntryKind::Regular && !IsListFile(target)) {
        refusal = kNotAListFile;
    }
    return refusal;
}

std::string WriteTargetRefusal(const std::string& backupPath, const std::string& target) {
    const std::string chosen = TrimSpaces(backupPath);
    if (!FileExists(target)) {
        return {};
    }
    if (fs::SameFile(target, chosen)) {
        return "it is the backup itself";
    }
    // Any file beside it named like a part of the same set: base.001 to base.999, whichever file was chosen.
    const std::string extension = PathPart(chosen, PathComponent::Extension);
    const bool numbered = extension.size() == 3 &&
                          std::all_of(extension.begin(), extension.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numbered) {
        return {};
    }
    const std::string base = SiblingPath(chosen, PathPart(chosen, PathComponent::BaseName) + ".");
    for (int k = 1; k <= kLastPartNumber; ++k) {
        const std::string part = base + PadNumber(k, 3);
        if (FileExists(part) && fs::SameFile(target, part)) {
            return "it is part " + std::to_string(k) + " of the backup";
        }
    }
    return {};
}

std::string ListFileText(const BackupInfo& info) {
    std::string text;
    for (std::size_t i = 0; i < info.ContentsLines.size(); ++i) {
        if (i > 0) {
            text += "\r\n";
        }
        text += info.ContentsLines[i];
    }
    return text;
}

bool WriteListFile(const std::string& backupPath, const BackupInfo& info, ListFileReplace replace,
                   std::string& whyNot) {
    // The list never replaces the backup it lists, whatever the file system makes of the names.
    whyNot = ListFileRefusal(backupPath, replace);
    return whyNot.empty() && WriteTextFile(ListFilePath(backupPath), ListFileText(info), &whyNot);
}

} // namespace quorvix
