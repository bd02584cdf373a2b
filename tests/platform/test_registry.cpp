// The registry's SQLite store, against real databases in a temporary folder: the calls' semantics, letter case,
// read-only roots, transactions, two processes writing at once, and writers killed in the middle.

#include "folder_snapshot.h"
#include "platform/registry.h"
#include "registry_sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quorvix::platform;
using quorvix::test::RegistrySandbox;

// The value \p name of \p key, or the status of the failed query.
struct Fetched {
    // The defaults describe an untouched result. Where a test compares only data, a failed query
    // shows up as an empty string.
    RegStatus status = kErrorSuccess;
    std::uint32_t type = kRegNone;
    std::string data;
};

// The data is kept as raw bytes, with the terminating null of a string value still in it, so tests
// compare it with sz().
Fetched fetch(RegistryKey& key, const std::string& name) {
    Fetched out;
    out.status = QueryValueBytes(key, name, out.data, &out.type);
    return out;
}

// Opens the key for reading just for this one query and closes it on return. If the open fails,
// its status is reported in place of the query's, so a missing key and a missing value both appear
// as kErrorFileNotFound.
Fetched fetch(Registry& registry, RegistryRoot root, const std::string& path, const std::string& name) {
    RegistryKeyPtr key;
    Fetched out;
    out.status = registry.openKey(root, path, kKeyRead, key);
    return out.status == kErrorSuccess ? fetch(*key, name) : out;
}

// String values are stored with their terminating null: sz("one") is four bytes long. The null is
// added as a one-character string because appending the literal "\0" would add nothing.
std::string sz(const std::string& text) {
    return text + std::string(1, '\0');
}

// Runs a SQL query on a database file directly and gives the first column of every row.
std::vector<std::string> sqlColumn(const std::string& database, const char* sql) {
    // Any failure to open or prepare gives an empty list, which no caller expects, so it surfaces
    // as a failed comparison. Going to the file directly shows what is really stored, without the
    // registry's own case folding and merging of roots.
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                // The pointer belongs to the statement and is valid only until the next step, so
                // the text is copied into the row at once. SQL NULL comes back as a null pointer
                // and is recorded as an empty string.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                rows.emplace_back(text != nullptr ? text : "");
            }
        }
        // The statement has to go before the connection, since sqlite3_close refuses to close
        // while one is outstanding. Both calls accept null, which covers a failed prepare or open.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// The registry_writer program, running, its standard output read line by line.
class Writer {
public:
    /// Starts the writer with \p arguments; with \p input, a descriptor the writer takes as its standard input.
    explicit Writer(const std::vector<std::string>& arguments, int input = -1) {
        // The writer's output comes back through this pipe. If it cannot be made, the members keep
        // their defaults and readLine() and wait() report an empty line and -1.
        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions run in the child in the order they are added. The write end has to be
        // duplicated onto standard output before the original descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (input >= 0) {
            // The duplicate made by dup2 does not inherit close-on-exec, so a descriptor opened
            // with O_CLOEXEC still reaches the writer, but only as its standard input.
            posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        }
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<std::string> args = {REGISTRY_WRITER_PATH};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // argv must be an array of mutable pointers ending in null, with the program's path first.
        // The pointers lead into args, which must not change or go away before posix_spawn
        // returns.
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // posix_spawn returns the error number itself, so anything but zero is a failure.
        // Resetting m_pid keeps the destructor from signalling or waiting for a process that was
        // not started.
        if (posix_spawn(&m_pid, REGISTRY_WRITER_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << REGISTRY_WRITER_PATH;
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // This process has to give up its own copy of the write end, or readLine() would wait for
        // more output even after the writer has ended. From here the stream owns the read end, and
        // fclose closes both.
        m_out = ::fdopen(fds[0], "r");
    }
    ~Writer() {
        // A writer that was already waited for has m_pid at -1 and is skipped. One that is still
        // there, for instance after a failed assertion left the test early, is killed and then
        // reaped, so no process outlives its test.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            (void)wait();
        }
        if (m_out != nullptr) {
            std::fclose(m_out);
        }
    }
    // A copy would kill and reap the same process and close the same stream a second time.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    /// The next line of output without its line end; empty at the end.
    std::string readLine() {
        // Blocks until the writer prints a line or its output ends, which is how the tests wait
        // for a writer to reach a certain point. A line of more than 255 characters would arrive
        // in pieces.
        char buffer[256];
        if (m_out == nullptr || std::fgets(buffer, sizeof buffer, m_out) == nullptr) {
            return {};
        }
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        return line;
    }
    // SIGKILL cannot be caught, so the writer gets no chance to roll back or close its database.
    // The process remains to be collected by wait(), which then gives 128 + 9 = 137.
    void kill() const { ::kill(m_pid, SIGKILL); }
    /// Waits for the end: the exit status, or 128 + the signal.
    int wait() {
        // Gives -1 if there is no process to wait for or waitpid fails.
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) {
            return -1;
        }
        // The process id is free for reuse once the child is reaped. Forgetting it makes a second
        // wait() return -1 and keeps the destructor from signalling a stranger.
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

class RegistryTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared and destroyed in reverse, so the sandbox is
    // in place before the registry is made and goes only after it. GoogleTest makes a new fixture
    // for each test, so each starts with its own pair.
    RegistrySandbox sandbox;
    std::unique_ptr<Registry> registry = MakeRegistry();
};

TEST_F(RegistryTest, CreateMakesEveryKeyOfThePathAndOpenFindsThem) {
    RegistryKeyPtr key;
    EXPECT_EQ(registry->openKey(RegistryRoot::CurrentUser, "Software\\Acme\\S", kKeyRead, key), kErrorFileNotFound);
    ASSERT_EQ(registry->createKey(RegistryRoot::CurrentUser, "Software\\Acme\\S", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "K", "one"), kErrorSuccess);
    key.reset();

    // Each prefix of the created path has to exist as a key of its own, and a single backslash at
    // the end is tolerated.
    for (const char* path : {"Software", R"(Software\Acme)", R"(Software\Acme\S)", R"(Software\Acme\S\)"}) {
        EXPECT_EQ(registry->openKey(RegistryRoot::CurrentUser, path, kKeyRead, key), kErrorSuccess) << path;
    }
    EXPECT_EQ(registry->openKey(RegistryRoot::CurrentUser, "Software\\Acme\\T", kKeyRead, key), kErrorFileNotFound);
    // Creating an existing key opens it, values and all.
    ASSERT_EQ(registry->createKey(RegistryRoot::CurrentUser, "Software\\Acme\\S", kKeyAllAccess, key), kErrorSuccess);
    EXPECT_EQ(fetch(*key, "K").data, sz("one"));
    // The same path under another root is another key.
    EXPECT_EQ(registry->openKey(RegistryRoot::LocalMachine, "Software\\Acme\\S", kKeyRead, key), kErrorFileNotFound);
    EXPECT_EQ(registry->openKey(RegistryRoot::ClassesRoot, "Software", kKeyRead, key), kErrorFileNotFound);
}

TEST_F(RegistryTest, BadPaths) {
    RegistryKeyPtr key;
    // A separator at the start, a doubled one and a lone one all leave an empty name in the path,
    // which is refused. Only the trailing separator of a proper path is accepted, as the test
    // above shows.
    for (const char* path : {"\\Software", "Software\\\\Acme", "\\"}) {
        EXPECT_EQ(registry->createKey(RegistryRoot::CurrentUser, path, kKeyAllAccess, key), kErrorBadPathname) << path;
        EXPECT_EQ(registry->openKey(RegistryRoot::CurrentUser, path, kKeyRead, key), kErrorBadPathname) << path;
    }
    // None of the refused calls may hand out a key.
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryTest, NamesIgnoreLetterCaseAndKeepTheCaseTheyWereCreatedWith) {
    RegistryKeyPtr key;
    ASSERT_EQ(registry->createKey(RegistryRoot::LocalMachine, "SOFTWARE\\Acme", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "UpdateChk", "first"), kErrorSuccess);
    key.reset();
    // With different letter case this must open the key made above, and the second write must
    // replace the first value without adding another.
    ASSERT_EQ(registry->createKey(RegistryRoot::LocalMachine, "software\\ACME", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "UPDATECHK", "second"), kErrorSuccess);
    key.reset();

    ASSERT_EQ(registry->openKey(RegistryRoot::LocalMachine, "Software\\acme", kKeyRead, key), kErrorSuccess);
    EXPECT_EQ(fetch(*key, "updatechk").data, sz("second"));

    // The registry ignores case when it looks names up, so only the database can show which
    // spelling was kept. Two rows in keys and one in vals also prove that the second round added
    // nothing.
    const std::string db = sandbox.database("HKEY_LOCAL_MACHINE");
    EXPECT_EQ(sqlColumn(db, "SELECT name FROM keys ORDER BY id"), (std::vector<std::string>{"SOFTWARE", "Acme"}));
    EXPECT_EQ(sqlColumn(db, "SELECT name FROM vals"), std::vector<std::string>{"UpdateChk"});
}

TEST_F(RegistryTest, QueryGivesTypeAndLengthFirstThenExactlyThatMuchData) {
    RegistryKeyPtr key;
    ASSERT_EQ(registry->createKey(RegistryRoot::CurrentUser, "Values", kKeyAllAccess, key), kErrorSuccess);
    // The number 42 as a little-endian 32-bit value.
    const std::uint8_t dword[4] = {0x2A, 0, 0, 0};
    // The array includes its terminating null, so sizeof passes 7 bytes, the same as sz("%HOME%").
    const std::uint8_t expand[] = "%HOME%";
    ASSERT_EQ(SetStringValue(*key, "", "default text"), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "empty", ""), kErrorSuccess);
    ASSERT_EQ(key->setValue("dword", kRegDword, dword, sizeof dword), kErrorSuccess);
    ASSERT_EQ(key->setValue("expand", kRegExpandSz, expand, sizeof expand), kErrorSuccess);
    // A null pointer with length zero stores a value that has a type but no bytes at all, unlike
    // "empty", which holds a single null.
    ASSERT_EQ(key->setValue("nothing", kRegSz, nullptr, 0), kErrorSuccess);

    struct Case {
        const char* name;
        std::string data;
        std::string text; ///< what GetStringValue reads
        std::uint32_t type;
        RegStatus asString; ///< and what it gives
    };
    const Case cases[] = {
        {"", sz("default text"), "default text", kRegSz, kErrorSuccess},
        {"empty", sz(""), "", kRegSz, kErrorSuccess},
        {"dword", std::string("\x2A\0\0\0", 4), "", kRegDword, kErrorUnsupportedType},
        {"expand", sz("%HOME%"), "", kRegExpandSz, kErrorUnsupportedType},
        {"nothing", "", "", kRegSz, kErrorSuccess},
    };
    for (const Case& c : cases) {
        // Starting from values that no case expects shows that the query really fills in both the
        // type and the size.
        std::uint32_t type = 99;
        std::uint32_t size = 12345;
        ASSERT_EQ(key->queryValue(c.name, &type, nullptr, &size), kErrorSuccess) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(size, c.data.size()) << c.name;
        // One byte short is refused with the length needed; the exact length is filled.
        if (size > 0) {
            // For "default text" the size is 13, 12 characters and the null. A buffer of 12 is
            // refused and shortSize comes back as 13, so the caller knows what to allocate. The
            // value "nothing" has size zero and is left out, as there is no shorter buffer to
            // offer.
            std::string buffer(size, '#');
            std::uint32_t shortSize = size - 1;
            EXPECT_EQ(key->queryValue(c.name, nullptr, reinterpret_cast<std::uint8_t*>(buffer.data()), &shortSize),
                      kErrorMoreData)
                << c.name;
            EXPECT_EQ(shortSize, size) << c.name;
        }
        EXPECT_EQ(fetch(*key, c.name).data, c.data) << c.name;
        // The old content has to be gone in every case. For the number and the expandable string
        // the call fails with kErrorUnsupportedType and empties the text, yet it still reports the
        // type it found.
        std::string text = "left over";
        std::uint32_t textType = 99;
        EXPECT_EQ(GetStringValue(*key, c.name, text, &textType), c.asString) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(textType, c.type) << c.name;
    }
    std::uint32_t size = 0;
    EXPECT_EQ(key->queryValue("missing", nullptr, nullptr, &size), kErrorFileNotFound);
    std::string missing = "left over";
    EXPECT_EQ(GetStringValue(*key, "missing", missing), kErrorFileNotFound);
    EXPECT_EQ(missing, "");
    // A value written again takes the new type and data.
    ASSERT_EQ(SetStringValue(*key, "dword", "now a string"), kErrorSuccess);
    const Fetched again = fetch(*key, "dword");
    EXPECT_EQ(again.type, kRegSz);
    EXPECT_EQ(again.data, sz("now a string"));
}

TEST_F(RegistryTest, KeyOpenedForReadingCannotBeWritten) {
    RegistryKeyPtr key;
    ASSERT_EQ(registry->createKey(RegistryRoot::CurrentUser, "K", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(registry->openKey(RegistryRoot::CurrentUser, "K", kKeyRead, key), kErrorSuccess);
    // Access belongs to the opened key and not to the stored one: the same key was created with
    // full access two lines earlier.
    EXPECT_EQ(SetStringValue(*key, "v", "x"), kErrorAccessDenied);
    ASSERT_EQ(registry->createKey(RegistryRoot::CurrentUser, "K", kKeySetValue, key), kErrorSuccess);
    std::uint32_t size = 0;
    // The value "v" was not stored, since the write above was refused. Getting kErrorAccessDenied
    // and not kErrorFileNotFound shows that access is checked before the value is looked up.
    EXPECT_EQ(key->queryValue("v", nullptr, nullptr, &size), kErrorAccessDenied);
}

TEST_F(RegistryTest, RootThatDoesNotExistYetIsEmpty) {
    RegistryKeyPtr key;
    // An empty path opens the root itself. That succeeds even without a database, and the root
    // then simply holds no values or keys.
    ASSERT_EQ(registry->openKey(RegistryRoot::ClassesRoot, "", kKeyRead, key), kErrorSuccess);
    std::uint32_t size = 0;
    EXPECT_EQ(key->queryValue("", nullptr, nullptr, &size), kErrorFileNotFound);
    EXPECT_EQ(registry->openKey(RegistryRoot::ClassesRoot, ".001", kKeyRead, key), kErrorFileNotFound);
    EXPECT_FALSE(std::filesystem::exists(sandbox.database("HKEY_CLASSES_ROOT"))); // reading made nothing
}

TEST_F(RegistryTest, ReadOnlyRootRefusesWritesAndStillReads) {
    RegistryKeyPtr key;
    ASSERT_EQ(registry->createKey(RegistryRoot::LocalMachine, "SOFTWARE\\Acme", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "v", "before"), kErrorSuccess);
    key.reset();

    // The list takes short and long names in any letter case, and several of them separated by
    // commas.
    for (const char* list : {"HKLM", "hkey_local_machine", "HKCR, HKLM"}) {
        // The registry object was made before the list was set, so it has to consult the setting
        // at the time of each call.
        RegistrySandbox::setReadOnly(list);
        EXPECT_EQ(registry->createKey(RegistryRoot::LocalMachine, "SOFTWARE\\Acme", kKeyAllAccess, key),
                  kErrorAccessDenied)
            << list;
        EXPECT_EQ(registry->createKey(RegistryRoot::LocalMachine, "SOFTWARE\\New", kKeyAllAccess, key),
                  kErrorAccessDenied)
            << list;
        // Asking for write access is enough to be refused, even though the key exists and nothing
        // has been written yet.
        EXPECT_EQ(registry->openKey(RegistryRoot::LocalMachine, "SOFTWARE\\Acme", kKeyAllAccess, key),
                  kErrorAccessDenied)
            << list;
        // A refused root still yields a transaction object. The refusal shows in createKey() and
        // again in commit(), so callers need no null check here but must look at the status.
        const auto transaction = registry->beginTransaction(RegistryRoot::LocalMachine);
        EXPECT_EQ(transaction->createKey("SOFTWARE\\Acme", kKeyAllAccess, key), kErrorAccessDenied) << list;
        EXPECT_EQ(transaction->commit(), kErrorAccessDenied) << list;
        EXPECT_EQ(fetch(*registry, RegistryRoot::LocalMachine, "SOFTWARE\\Acme", "v").data, sz("before")) << list;
        // Only the listed roots.
        EXPECT_EQ(registry->createKey(RegistryRoot::CurrentUser, "Software\\Acme", kKeyAllAccess, key), kErrorSuccess);
    }
    RegistrySandbox::setReadOnly("");
    // The refused attempts to create this key must have left no trace once the list is cleared.
    EXPECT_EQ(registry->openKey(RegistryRoot::LocalMachine, "SOFTWARE\\New", kKeyRead, key), kErrorFileNotFound);
}

// Root started with a user's HOME (sudo -E) must not take that user's settings as its own, nor write into them.
TEST_F(RegistryTest, AnotherUsersStoreIsNeitherReadNorWritten) {
    // Only root may change a file's owner, so the test cannot set up its situation otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the store to another user";
    }
    RegistryKeyPtr key;
    ASSERT_EQ(registry->createKey(RegistryRoot::CurrentUser, "Software\\Classes\\.001", kKeyAllAccess, key),
              kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "", "planted"), kErrorSuccess);
    ASSERT_EQ(registry->createKey(RegistryRoot::CurrentUser, "Software\\Acme", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "v", "the user's"), kErrorSuccess);
    key.reset();
    const std::string database = sandbox.database("HKEY_CURRENT_USER");
    const auto giveTo = [&](uid_t user) {
        // SQLite may keep -wal and -shm files beside the database. They change hands too where
        // they exist, so that the whole store belongs to one user.
        for (const std::string& path : {sandbox.folder(), database, database + "-wal", database + "-shm"}) {
            if (std::filesystem::exists(path)) {
                ASSERT_EQ(::chown(path.c_str(), user, user), 0) << path;
            }
        }
    };
    giveTo(65534);
    // Taken after the change of owner, so that only what the registry does from here on counts as
    // a difference.
    const auto before = quorvix::test::SnapshotFolder(sandbox.folder());

    ::testing::internal::CaptureStderr();
    // Reading treats the foreign store as empty and gives "not found", whereas the writes further
    // down are denied outright. The difference matters to callers: a read falls back to its
    // defaults, while a write must not seem to have worked.
    EXPECT_EQ(fetch(*registry, RegistryRoot::CurrentUser, "Software\\Acme", "v").status, kErrorFileNotFound);
    // Through HKEY_CLASSES_ROOT only the machine's classes show, and a write goes there.
    EXPECT_EQ(registry->openKey(RegistryRoot::ClassesRoot, ".001", kKeyRead, key), kErrorFileNotFound);
    ASSERT_EQ(registry->createKey(RegistryRoot::ClassesRoot, ".001", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "", "root's"), kErrorSuccess);
    EXPECT_EQ(fetch(*registry, RegistryRoot::ClassesRoot, ".001", "").data, sz("root's"));
    EXPECT_EQ(registry->createKey(RegistryRoot::CurrentUser, "Software\\Acme", kKeyAllAccess, key), kErrorAccessDenied);
    // The temporary transaction ends with this statement, uncommitted.
    EXPECT_EQ(registry->beginTransaction(RegistryRoot::CurrentUser)->createKey("Software\\New", kKeyAllAccess, key),
              kErrorAccessDenied);
    const std::string told = ::testing::internal::GetCapturedStderr();

    // Said once, with the folder and both users.
    EXPECT_NE(told.find("the user settings at " + sandbox.folder() + " belong to another user (uid 65534)"),
              std::string::npos)
        << told;
    // The search resumes one character after the first match, so a second message would be found.
    // Several calls above ran into the foreign store, yet only one may speak of it.
    EXPECT_EQ(told.find("belong to another user", told.find("belong to another user") + 1), std::string::npos);
    // Nothing of the user's changed; only the machine's classes took the write.
    EXPECT_EQ(quorvix::test::FolderChanges(before, quorvix::test::SnapshotFolder(sandbox.folder())),
              "added HKEY_CLASSES_ROOT.db\n");
    // Given back, the store is the user's own again.
    giveTo(0);
    EXPECT_EQ(fetch(*registry, RegistryRoot::CurrentUser, "Software\\Acme", "v").data, sz("the user's"));
}

TEST_F(RegistryTest, FolderThatCannotBeMadeIsAccessDenied) {
    // A file where the folder should be: nobody, root included, can make the folder.
    const std::string blocker = sandbox.folder() + "/blocker";
    std::FILE* file = std::fopen(blocker.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ::setenv("QUORVIX_REGISTRY_DIR", (blocker + "/registry").c_str(), 1);
    RegistryKeyPtr key;
    // Writing needs the folder and is denied. Reading takes a store that cannot exist for an empty
    // one, so the open below gives "not found".
    EXPECT_EQ(registry->createKey(RegistryRoot::ClassesRoot, ".001", kKeyAllAccess, key), kErrorAccessDenied);
    EXPECT_EQ(registry->openKey(RegistryRoot::ClassesRoot, ".001", kKeyRead, key), kErrorFileNotFound);
}

TEST_F(RegistryTest, MachineWideStoreStaysReadableByEveryUserWhateverTheUmask) {
    const std::string folder = sandbox.folder() + "/machine/registry";
    ::setenv("QUORVIX_REGISTRY_DIR", folder.c_str(), 1);
    // This mask strips all rights of group and others from new files, so the store has to set its
    // modes explicitly to pass. The old mask is put back before the first assertion, as an early
    // return would otherwise leave it in force for the tests that follow.
    const mode_t saved = ::umask(077);
    RegistryKeyPtr key;
    const RegStatus machine = registry->createKey(RegistryRoot::LocalMachine, "SOFTWARE\\Acme", kKeyAllAccess, key);
    const RegStatus user = registry->createKey(RegistryRoot::CurrentUser, "Software\\Acme", kKeyAllAccess, key);
    ::umask(saved);
    ASSERT_EQ(machine, kErrorSuccess);
    ASSERT_EQ(user, kErrorSuccess);
    // Keeps only the permission bits; the file type is masked off.
    const auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    };
    // The parent folder did not exist either. It needs the same rights, because other users must
    // pass through it to reach the store.
    EXPECT_EQ(mode(sandbox.folder() + "/machine"), 0755U);
    EXPECT_EQ(mode(folder), 0755U);
    // Only the bits that have to be set are compared, so additional rights would not fail the
    // test.
    EXPECT_EQ(mode(folder + "/HKEY_LOCAL_MACHINE.db") & 0644, 0644U);
    EXPECT_EQ(mode(folder + "/HKEY_CURRENT_USER.db") & 0077, 0U); // the user's own stays private
}

TEST_F(RegistryTest, TransactionCommitsAllOrLeavesEverythingAsItWas) {
    RegistryKeyPtr key;
    ASSERT_EQ(registry->createKey(RegistryRoot::ClassesRoot, "001_ext", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "", "Old Type"), kErrorSuccess);
    key.reset();

    {
        // The inner block fixes the moment at which the transaction is destroyed. The key obtained
        // from it is released first, so none is left open when it ends.
        const auto transaction = registry->beginTransaction(RegistryRoot::ClassesRoot);
        ASSERT_EQ(transaction->createKey("001_ext", kKeyAllAccess, key), kErrorSuccess);
        ASSERT_EQ(SetStringValue(*key, "", "New Type"), kErrorSuccess);
        ASSERT_EQ(transaction->createKey("001_ext\\shell\\open", kKeyAllAccess, key), kErrorSuccess);
        key.reset();
        // Not committed: undone when it ends.
    }
    EXPECT_EQ(fetch(*registry, RegistryRoot::ClassesRoot, "001_ext", "").data, sz("Old Type"));
    // The transaction created "shell" only as a step on the way to "open", and that has to be
    // undone as well.
    EXPECT_EQ(registry->openKey(RegistryRoot::ClassesRoot, "001_ext\\shell", kKeyRead, key), kErrorFileNotFound);

    {
        const auto transaction = registry->beginTransaction(RegistryRoot::ClassesRoot);
        ASSERT_EQ(transaction->createKey("001_ext", kKeyAllAccess, key), kErrorSuccess);
        ASSERT_EQ(SetStringValue(*key, "", "New Type"), kErrorSuccess);
        ASSERT_EQ(transaction->createKey("001_ext\\shell\\open", kKeyAllAccess, key), kErrorSuccess);
        // A bad path inside the transaction fails alone.
        RegistryKeyPtr bad;
        // The failure goes to a key variable of its own, and the commit below must still succeed
        // with everything written before it.
        EXPECT_EQ(transaction->createKey("001_ext\\\\x", kKeyAllAccess, bad), kErrorBadPathname);
        key.reset();
        EXPECT_EQ(transaction->commit(), kErrorSuccess);
        EXPECT_NE(transaction->commit(), kErrorSuccess); // once only
    }
    EXPECT_EQ(fetch(*registry, RegistryRoot::ClassesRoot, "001_ext", "").data, sz("New Type"));
    EXPECT_EQ(registry->openKey(RegistryRoot::ClassesRoot, "001_ext\\shell\\open", kKeyRead, key), kErrorSuccess);
}

// HKEY_CLASSES_ROOT as the user's classes (HKEY_CURRENT_USER\Software\Classes) over the machine's.
class ClassesRootTest : public RegistryTest {
protected:
    // Writes \p text as the value \p name of \p path in the machine's classes alone.
    void machineClass(const std::string& path, const std::string& name, const std::string& text) {
        // With HKEY_CURRENT_USER refused, a write through HKEY_CLASSES_ROOT can only land in the
        // machine's classes.
        RegistrySandbox::setReadOnly("HKCU");
        RegistryKeyPtr key;
        ASSERT_EQ(registry->createKey(RegistryRoot::ClassesRoot, path, kKeyAllAccess, key), kErrorSuccess);
        ASSERT_EQ(SetStringValue(*key, name, text), kErrorSuccess);
        // This clears the whole list, so a test that needs read-only roots has to set them after
        // its last call to this helper.
        RegistrySandbox::setReadOnly("");
    }
    void userClass(const std::string& path, const std::string& name, const std::string& text) {
        RegistryKeyPtr key;
        // Goes straight to the key under HKEY_CURRENT_USER, past the choice between the two stores
        // that HKEY_CLASSES_ROOT makes.
        ASSERT_EQ(registry->createKey(RegistryRoot::CurrentUser, "Software\\Classes\\" + path, kKeyAllAccess, key),
                  kErrorSuccess);
        ASSERT_EQ(SetStringValue(*key, name, text), kErrorSuccess);
    }
    // The texts of the machine's classes' values in the registry of \p where, sorted.
    static std::vector<std::string> machineTexts(const RegistrySandbox& where) {
        // The values are stored as bytes with their terminating null. Read as text they end at
        // that null, so the results are compared without sz(). ORDER BY 1 sorts by the first
        // column, which makes the order in which values were written irrelevant.
        return sqlColumn(where.database("HKEY_CLASSES_ROOT"), "SELECT CAST(data AS TEXT) FROM vals ORDER BY 1");
    }
    [[nodiscard]] Fetched user(const std::string& path, const std::string& name) const {
        // Looks only at the user's side, so a test can tell where a value is really stored when
        // the merged view would show it either way.
        return fetch(*registry, RegistryRoot::CurrentUser, "Software\\Classes\\" + path, name);
    }
};

TEST_F(ClassesRootTest, ReadsTheUsersValuesOverTheMachinesValueByValue) {
    machineClass(".001", "", "machine type");
    machineClass(".001", "Content Type", "application/x-sage-backup");
    machineClass("001_ext\\DefaultIcon", "", "machine icon");
    userClass(".001", "", "user type");
    userClass("user_only", "", "the user's own");

    struct Case {
        const char* path;
        const char* name;
        RegStatus status;
        std::string data;
    };
    const Case cases[] = {
        {".001", "", kErrorSuccess, sz("user type")}, // the user's value hides the machine's
        {".001", "Content Type", kErrorSuccess, sz("application/x-sage-backup")}, // the machine's shows through
        {".001", "missing", kErrorFileNotFound, ""},
        {".001\\", "", kErrorSuccess, sz("user type")},
        {"001_ext\\DefaultIcon", "", kErrorSuccess, sz("machine icon")}, // a key the machine's classes alone hold
        {"001_ext", "", kErrorFileNotFound, ""},                         // a key without values
        {"USER_ONLY", "", kErrorSuccess, sz("the user's own")},          // one the user's alone hold
        {"neither", "", kErrorFileNotFound, ""},
    };
    for (const Case& c : cases) {
        const Fetched got = fetch(*registry, RegistryRoot::ClassesRoot, c.path, c.name);
        EXPECT_EQ(got.status, c.status) << c.path << " " << c.name;
        EXPECT_EQ(got.data, c.data) << c.path << " " << c.name;
    }
    // A buffer too small for the user's value is refused with the user's length, not the machine's.
    RegistryKeyPtr key;
    ASSERT_EQ(registry->openKey(RegistryRoot::ClassesRoot, ".001", kKeyRead, key), kErrorSuccess);
    std::string buffer(4, '#');
    std::uint32_t size = 4;
    // The merged key first finds the user's value, "user type", which needs 10 bytes. The
    // machine's "machine type" would need 13, so the size shows which of the two was measured.
    EXPECT_EQ(key->queryValue("", nullptr, reinterpret_cast<std::uint8_t*>(buffer.data()), &size), kErrorMoreData);
    EXPECT_EQ(size, sz("user type").size());
    // Opened for reading, the merged key takes no writes.
    EXPECT_EQ(SetStringValue(*key, "", "x"), kErrorAccessDenied);
    // The user's classes are HKEY_CURRENT_USER's own key.
    EXPECT_EQ(user(".001", "").data, sz("user type"));
}

TEST_F(ClassesRootTest, WritesGoWhereTheyMayAndNeverToBoth) {
    // Each way of writing through HKEY_CLASSES_ROOT, with each set of refused stores.
    enum class Way { Create, OpenForWriting, Transaction };
    // One set of refused roots with the outcome it must lead to, the same for all three ways of
    // writing.
    struct Case {
        const char* readOnly;
        RegStatus status;
        bool toUser; // else to the machine's classes
    };
    // With nothing refused, a key that only the machine's classes hold is written there. Refusing
    // HKEY_CLASSES_ROOT diverts the write to the user's classes, and only refusing both makes it
    // fail.
    const Case cases[] = {
        {"", kErrorSuccess, false},
        {"HKCU", kErrorSuccess, false},
        {"HKCR", kErrorSuccess, true},
        {"HKEY_CLASSES_ROOT, HKEY_CURRENT_USER", kErrorAccessDenied, false},
    };
    for (const Way way : {Way::Create, Way::OpenForWriting, Way::Transaction}) {
        for (const Case& c : cases) {
            // Each of the 12 combinations gets an empty registry of its own, so a write of one
            // cannot be mistaken for that of the next.
            const RegistrySandbox fresh;
            const auto label = [&] {
                const char* const ways[] = {"create", "open for writing", "transaction"};
                return std::string(ways[static_cast<int>(way)]) + ", read-only: " + c.readOnly;
            };
            // A key the machine's classes hold, for the write to open.
            machineClass("001_ext", "", "machine type");
            RegistrySandbox::setReadOnly(c.readOnly);
            RegistryKeyPtr key;
            RegStatus status = kErrorSuccess;
            // Declared outside the branches because the transaction has to live until its commit
            // further down; leaving the branch would otherwise undo it.
            std::unique_ptr<RegistryTransaction> transaction;
            if (way == Way::Create) {
                status = registry->createKey(RegistryRoot::ClassesRoot, "001_ext", kKeyAllAccess, key);
            } else if (way == Way::OpenForWriting) {
                status = registry->openKey(RegistryRoot::ClassesRoot, "001_ext", kKeyAllAccess, key);
            } else {
                transaction = registry->beginTransaction(RegistryRoot::ClassesRoot);
                status = transaction->createKey("001_ext", kKeyAllAccess, key);
            }
            ASSERT_EQ(status, c.status) << label();
            if (status == kErrorSuccess) {
                // What is written reads back at once through the same key, the machine's other values beside it.
                ASSERT_EQ(SetStringValue(*key, "", "written"), kErrorSuccess) << label();
                ASSERT_EQ(SetStringValue(*key, "Extra", "extra"), kErrorSuccess) << label();
                EXPECT_EQ(fetch(*key, "").data, sz("written")) << label();
                // The key is released before the commit, as in the other transaction tests.
                key.reset();
                if (transaction) {
                    ASSERT_EQ(transaction->commit(), kErrorSuccess) << label();
                }
            } else if (transaction) {
                // Committing after a refusal must report the refusal too, so a caller that looks
                // only at commit() still learns of it.
                EXPECT_EQ(transaction->commit(), kErrorAccessDenied) << label();
            }
            // The list is cleared before checking, so the reads below see both stores in their
            // ordinary state.
            RegistrySandbox::setReadOnly("");
            const bool written = status == kErrorSuccess;
            EXPECT_EQ(fetch(*registry, RegistryRoot::ClassesRoot, "001_ext", "").data,
                      sz(written ? "written" : "machine type"))
                << label();
            // "Extra" is written in each successful case, but may be found under the user's
            // classes only when the write was diverted there.
            EXPECT_EQ(user("001_ext", "Extra").data, written && c.toUser ? sz("extra") : "") << label();
            // A write to the machine's classes replaces "machine type" by "written" and adds
            // "extra", which sorts first. A diverted or refused write has to leave the one
            // original text.
            EXPECT_EQ(machineTexts(fresh), written && !c.toUser ? (std::vector<std::string>{"extra", "written"})
                                                                : std::vector<std::string>{"machine type"})
                << label();
        }
    }
}

TEST_F(ClassesRootTest, KeyTheUserClassesHoldTakesTheWriteEvenWhereTheMachinesMayBeWritten) {
    machineClass("001_ext\\DefaultIcon", "", "machine icon");
    userClass("001_ext\\DefaultIcon", "", "user icon");
    RegistryKeyPtr key;
    // Both stores are writable here, so the choice rests only on the user's classes already
    // holding the key.
    ASSERT_EQ(registry->createKey(RegistryRoot::ClassesRoot, "001_ext\\DefaultIcon", kKeyAllAccess, key),
              kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "", "new icon"), kErrorSuccess);
    key.reset();
    {
        const auto transaction = registry->beginTransaction(RegistryRoot::ClassesRoot);
        // The first key decides the store for the whole transaction. The user's classes hold this
        // one, so "001_ext\shell", which exists in neither store, follows it there and both are
        // committed together.
        ASSERT_EQ(transaction->createKey("001_ext\\DefaultIcon", kKeyAllAccess, key), kErrorSuccess);
        ASSERT_EQ(SetStringValue(*key, "Size", "48"), kErrorSuccess);
        // Every later key of the transaction goes to the same store.
        ASSERT_EQ(transaction->createKey("001_ext\\shell", kKeyAllAccess, key), kErrorSuccess);
        ASSERT_EQ(SetStringValue(*key, "", "open"), kErrorSuccess);
        key.reset();
        ASSERT_EQ(transaction->commit(), kErrorSuccess);
    }
    EXPECT_EQ(fetch(*registry, RegistryRoot::ClassesRoot, "001_ext\\DefaultIcon", "").data, sz("new icon"));
    EXPECT_EQ(user("001_ext\\DefaultIcon", "Size").data, sz("48"));
    EXPECT_EQ(user("001_ext\\shell", "").data, sz("open"));
    // Neither the direct write nor the transaction may have touched the machine's value.
    EXPECT_EQ(machineTexts(sandbox), std::vector<std::string>{"machine icon"});
}

TEST_F(ClassesRootTest, UncommittedTransactionInTheUsersClassesLeavesNothing) {
    // Refusing the machine's classes sends the transaction to the user's, which do not exist yet.
    RegistrySandbox::setReadOnly("HKCR");
    RegistryKeyPtr key;
    {
        const auto transaction = registry->beginTransaction(RegistryRoot::ClassesRoot);
        ASSERT_EQ(transaction->createKey(".001", kKeyAllAccess, key), kErrorSuccess);
        ASSERT_EQ(SetStringValue(*key, "", "001_ext"), kErrorSuccess);
        key.reset();
    }
    RegistrySandbox::setReadOnly("");
    EXPECT_EQ(registry->openKey(RegistryRoot::ClassesRoot, ".001", kKeyRead, key), kErrorFileNotFound);
    // The keys leading to the user's classes would have been made by the transaction as well, so
    // they must be gone with it.
    EXPECT_EQ(registry->openKey(RegistryRoot::CurrentUser, "Software\\Classes", kKeyRead, key), kErrorFileNotFound);
}

// Two processes write many keys, and values of one shared key, to the same root at once.
class TwoWriters : public RegistryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoWriters, EveryWriteOfBothArrives) {
    const char* root = GetParam();
    // The parameter is passed to the writer as its root and translated here for this process's own
    // calls.
    const RegistryRoot which = std::string(root) == "HKLM" ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
    constexpr int kCount = 40;
    Writer first({"write", root, "first", std::to_string(kCount)});
    Writer second({"write", root, "second", std::to_string(kCount)});
    // Meanwhile this process reads.
    for (int i = 0; i < 50; ++i) {
        RegistryKeyPtr key;
        const RegStatus status = registry->openKey(which, "Load", kKeyRead, key);
        ASSERT_TRUE(status == kErrorSuccess || status == kErrorFileNotFound) << status;
    }
    // Reading the line blocks until the writer reports, so the checks below start only when both
    // are through.
    EXPECT_EQ(first.readLine(), "done");
    EXPECT_EQ(second.readLine(), "done");
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    // For "first" and 7 the text is "first.7". It has to be in the values a and b of Load\first\7
    // and also in Load\Shared under the name "first.7", so the shared key ends up with 80 values,
    // 40 from each writer.
    for (const std::string name : {"first", "second"}) {
        for (int i = 0; i < kCount; ++i) {
            const std::string text = name + "." + std::to_string(i);
            const std::string path = "Load\\" + name + "\\" + std::to_string(i);
            ASSERT_EQ(fetch(*registry, which, path, "a").data, sz(text));
            ASSERT_EQ(fetch(*registry, which, path, "b").data, sz(text));
            ASSERT_EQ(fetch(*registry, which, "Load\\Shared", text).data, sz(text));
        }
    }
    const std::string db =
        sandbox.database(which == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
    EXPECT_EQ(sqlColumn(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // "Load" and "Shared" once each, whoever made them first.
    EXPECT_EQ(sqlColumn(db, "SELECT count(*) FROM keys WHERE folded = CAST('shared' AS BLOB)"),
              std::vector<std::string>{"1"});
}

// Runs the test once for each root, as does the same line after the other two parameterised tests.
INSTANTIATE_TEST_SUITE_P(WalAndRollbackJournal, TwoWriters, ::testing::Values("HKCU", "HKLM"));

// Two programs started at once on a store that does not exist yet, folder and all: both make it (its journal mode,
// its tables) at the same moment, and neither loses its write. Each round is a new store; the writers wait on one
// pipe whose end releases both together.
class TwoFirstWriters : public RegistryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoFirstWriters, BothMakeTheNewStoreAndNeitherWriteIsLost) {
    const char* root = GetParam();
    const RegistryRoot which = std::string(root) == "HKLM" ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
    // One start may happen to run one writer after the other, so the race is repeated on a new
    // store many times.
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        // Both the round's folder and the registry folder in it are missing, so the writers have
        // to create the whole path themselves.
        const std::string folder = sandbox.folder() + "/round" + std::to_string(round) + "/registry";
        ASSERT_FALSE(std::filesystem::exists(folder));
        ::setenv("QUORVIX_REGISTRY_DIR", folder.c_str(), 1); // the sandbox puts the variable back
        // Nothing is written to this pipe. Each writer has its read end as standard input and sees
        // the end of input once the last write end is closed, which happens for both at the same
        // moment.
        int gate[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0); // a writer holding the end open would wait for itself
        Writer first({"first", root, "first"}, gate[0]);
        Writer second({"first", root, "second"}, gate[0]);
        ::close(gate[0]);
        ::close(gate[1]); // both start now
        // Both outputs are read before either process is waited for, and the exit status of 0
        // confirms that no writer failed after reporting.
        EXPECT_EQ(first.readLine(), "done") << "round " << round;
        EXPECT_EQ(second.readLine(), "done") << "round " << round;
        ASSERT_EQ(first.wait(), 0) << "round " << round;
        ASSERT_EQ(second.wait(), 0) << "round " << round;
        // Each writer stores its own name under its own key, so a lost write shows up as an empty
        // string for that name.
        for (const std::string name : {"first", "second"}) {
            EXPECT_EQ(fetch(*registry, which, "First\\" + name, "value").data, sz(name)) << "round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WalAndRollbackJournal, TwoFirstWriters, ::testing::Values("HKCU", "HKLM"));

TEST_F(RegistryTest, WriterKilledInsideATransactionLeavesNothingAndNoLock) {
    RegistryKeyPtr key;
    ASSERT_EQ(registry->createKey(RegistryRoot::ClassesRoot, "Killed", kKeyAllAccess, key), kErrorSuccess);
    ASSERT_EQ(SetStringValue(*key, "before", "kept"), kErrorSuccess);
    key.reset();

    Writer holder({"hold", "HKCR"});
    // The writer has to report before it is killed; a signal sent sooner could hit it before it
    // has begun, and the test would prove nothing.
    ASSERT_EQ(holder.readLine(), "ready");
    holder.kill();
    // The status shows that the signal ended the writer and that it had not already finished by
    // itself.
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);

    EXPECT_EQ(registry->openKey(RegistryRoot::ClassesRoot, "Killed\\Pending", kKeyRead, key), kErrorFileNotFound);
    // What was committed before the writer started has to survive its death.
    EXPECT_EQ(fetch(*registry, RegistryRoot::ClassesRoot, "Killed", "before").data, sz("kept"));
    // The lock died with the writer.
    ASSERT_EQ(registry->createKey(RegistryRoot::ClassesRoot, "Killed\\After", kKeyAllAccess, key), kErrorSuccess);
    EXPECT_EQ(SetStringValue(*key, "v", "written"), kErrorSuccess);
    EXPECT_EQ(sqlColumn(sandbox.database("HKEY_CLASSES_ROOT"), "PRAGMA integrity_check"),
              std::vector<std::string>{"ok"});
}

class KilledWhileCommitting : public RegistryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledWhileCommitting, EveryKeyIsWholeOrAbsent) {
    const char* root = GetParam();
    const RegistryRoot which = std::string(root) == "HKLM" ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
    Writer looper({"loop", root});
    std::string last;
    // Reading a number of lines first makes sure that commits have taken place. The writer carries
    // on meanwhile, so the kill strikes at an arbitrary point of its loop.
    for (int i = 0; i < 40; ++i) {
        last = looper.readLine();
        // An empty line means that the output has ended, which the loop should not do by itself.
        ASSERT_FALSE(last.empty()) << "the writer stopped";
    }
    looper.kill();
    EXPECT_EQ(looper.wait(), 128 + SIGKILL);

    // Every key that made it holds both values, equal and whole; every key whose commit was reported is there.
    const long reported = std::stol(last);
    long found = 0;
    // Keys are numbered from 0 without gaps, so the first one missing ends the count.
    for (long i = 0;; ++i) {
        RegistryKeyPtr key;
        const RegStatus status = registry->openKey(which, "Loop\\" + std::to_string(i), kKeyRead, key);
        if (status == kErrorFileNotFound) {
            break;
        }
        ASSERT_EQ(status, kErrorSuccess);
        // The text follows from the key's number, so it can be checked without asking the writer.
        // Key 0 holds 100 times "a" and key 27 holds 127 times "b"; at key 905 the length has
        // wrapped round to 105 and the letter is "v". A shortened or mixed value would not match.
        const std::string expected(static_cast<std::size_t>(100 + i % 900), static_cast<char>('a' + i % 26));
        ASSERT_EQ(fetch(*key, "a").data, sz(expected)) << i;
        ASSERT_EQ(fetch(*key, "b").data, sz(expected)) << i;
        ++found;
    }
    // Counting starts at 0, so a last report of 39 demands at least 40 keys. There may be more,
    // because the writer went on committing after the last line read here.
    EXPECT_GE(found, reported + 1);
    RegistryKeyPtr key;
    // Creating another key proves that the killed writer left no lock behind, and the check below
    // that the database is still sound.
    ASSERT_EQ(registry->createKey(which, "Loop\\After", kKeyAllAccess, key), kErrorSuccess);
    const std::string db =
        sandbox.database(which == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
    EXPECT_EQ(sqlColumn(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

INSTANTIATE_TEST_SUITE_P(WalAndRollbackJournal, KilledWhileCommitting, ::testing::Values("HKCU", "HKLM"));

} // namespace
