#pragma once

// The icon chooser (frmIcon) driven by its controls, and the files a test points it at: what its own tests and the
// Associate command's share.

#include "backup_builder.h"
#include "icon/frm_icon.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvix::test::icon_test {

using quorvix::icon::frmIcon;

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

inline void touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "MZ";
}

// A temporary folder whose whole path, lower-cased, names the same folder (through a link where the path has
// capitals), as on a file system that ignores letter case.
class LowerCaseFolder {
public:
    LowerCaseFolder() : m_lower(QString::fromStdString(m_dir.path()).toLower().toStdString()) {
        if (m_lower != m_dir.path()) {
            std::filesystem::create_directory_symlink(m_dir.path(), m_lower);
        }
    }
    ~LowerCaseFolder() {
        if (m_lower != m_dir.path()) {
            std::error_code ignored;
            std::filesystem::remove(m_lower, ignored);
        }
    }
    LowerCaseFolder(const LowerCaseFolder&) = delete;
    LowerCaseFolder& operator=(const LowerCaseFolder&) = delete;

    /// \p name inside the folder, by the folder's own path.
    [[nodiscard]] std::string file(std::string_view name) const { return m_dir.file(name); }
    /// A file \p name with capitals, and a link under its lower-case name to it.
    void addWithLowerCaseTwin(const std::string& name) const {
        touch(file(name));
        const std::string lower = QString::fromStdString(name).toLower().toStdString();
        std::filesystem::create_symlink(file(name), file(lower));
    }

private:
    TempDir m_dir;
    std::string m_lower;
};

template <typename T = QWidget> T* child(const QWidget* parent, const char* name) {
    auto* w = parent->findChild<T*>(QLatin1String(name));
    if (w == nullptr) {
        qFatal("no control %s", name);
    }
    return w;
}

inline QLineEdit* txtPath(const frmIcon* chooser) {
    return child<QLineEdit>(chooser, "txtPath");
}
inline bool okEnabled(const frmIcon* chooser) {
    return child<QPushButton>(chooser, "cmdOK")->isEnabled();
}
inline void click(const frmIcon* chooser, const char* name) {
    QTest::mouseClick(child<QPushButton>(chooser, name), Qt::LeftButton);
}

/// \p path as the program shows and stores a chosen file: in lower case where that names the same file (on
/// Windows, which ignores letter case), as it is where not.
inline QString shownName(const QString& path) {
    const QString lower = path.toLower();
    std::error_code notTheSame;
    return std::filesystem::equivalent(std::filesystem::path(lower.toStdWString()),
                                       std::filesystem::path(path.toStdWString()), notTheSame)
               ? lower
               : path;
}

} // namespace quorvix::test::icon_test
