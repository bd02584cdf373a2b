// A second process for the registry tests: writes to a root while the test (or another writer) does too, or
// stops half-way through a transaction to be killed.
//
//   registry_writer write ROOT NAME COUNT   COUNT keys Load\NAME\i, each with values a and b; and value NAME.i
//                                           in the one key Load\Shared. Prints "done".
//   registry_writer first ROOT NAME         waits for the end of its standard input, then writes value "value"
//                                           = NAME in key First\NAME. Prints "done".
//   registry_writer hold ROOT               opens a transaction, writes Killed\Pending, prints "ready", waits.
//   registry_writer loop ROOT               commits key Loop\i with values a and b, i = 0, 1, ...; prints i
//                                           after each commit.
// The roots live where QUORVIX_REGISTRY_DIR says. Exit status 1 on the first failed call.

#include "platform/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace quorvix::platform;

namespace {

RegistryRoot parseRoot(const char* name) {
    if (std::strcmp(name, "HKLM") == 0) {
        return RegistryRoot::LocalMachine;
    }
    if (std::strcmp(name, "HKCR") == 0) {
        return RegistryRoot::ClassesRoot;
    }
    return RegistryRoot::CurrentUser;
}

[[noreturn]] void fail(const char* what, RegStatus status) {
    std::fprintf(stderr, "registry_writer: %s failed with %d\n", what, static_cast<int>(status));
    std::exit(1);
}

void check(const char* what, RegStatus status) {
    if (status != kErrorSuccess) {
        fail(what, status);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: registry_writer write|first|hold|loop ROOT ...\n");
        return 2;
    }
    const std::string mode = argv[1];
    const RegistryRoot root = parseRoot(argv[2]);
    const std::unique_ptr<Registry> registry = MakeRegistry();

    if (mode == "write" && argc == 5) {
        const std::string name = argv[3];
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            const std::string text = name + "." + std::to_string(i);
            RegistryKeyPtr key;
            check("create", registry->createKey(root, "Load\\" + name + "\\" + std::to_string(i), kKeyAllAccess, key));
            check("set a", SetStringValue(*key, "a", text));
            check("set b", SetStringValue(*key, "b", text));
            RegistryKeyPtr shared;
            check("create shared", registry->createKey(root, "Load\\Shared", kKeyAllAccess, shared));
            check("set shared", SetStringValue(*shared, text, text));
        }
        std::printf("done\n");
        return 0;
    }
    if (mode == "first" && argc == 4) {
        const std::string name = argv[3];
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        RegistryKeyPtr key;
        check("create", registry->createKey(root, "First\\" + name, kKeyAllAccess, key));
        check("set", SetStringValue(*key, "value", name));
        std::printf("done\n");
        return 0;
    }
    if (mode == "hold") {
        const std::unique_ptr<RegistryTransaction> transaction = registry->beginTransaction(root);
        RegistryKeyPtr key;
        check("create", transaction->createKey("Killed\\Pending", kKeyAllAccess, key));
        check("set", SetStringValue(*key, "value", "never committed"));
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            ::pause();
        }
    }
    if (mode == "loop") {
        for (long i = 0;; ++i) {
            const std::unique_ptr<RegistryTransaction> transaction = registry->beginTransaction(root);
            {
                RegistryKeyPtr key;
                const std::string text(static_cast<std::size_t>(100 + i % 900), static_cast<char>('a' + i % 26));
                check("create", transaction->createKey("Loop\\" + std::to_string(i), kKeyAllAccess, key));
                check("set a", SetStringValue(*key, "a", text));
                check("set b", SetStringValue(*key, "b", text));
            }
            check("commit", transaction->commit());
            std::printf("%ld\n", i);
            std::fflush(stdout);
        }
    }
    std::fprintf(stderr, "registry_writer: unknown mode %s\n", mode.c_str());
    return 2;
}
