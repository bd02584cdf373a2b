# ASan + UBSan for every target when QUORVIX_SANITIZE is on.
option(QUORVIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QUORVIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer for the code that runs threads (the command line's pool), in a build of its own.
option(QUORVIX_TSAN "Build with ThreadSanitizer" OFF)
if(QUORVIX_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Fuzz builds: every library carries libFuzzer's coverage instrumentation, so that the fuzzers see into the
# engine and not just into their own entry points; only the fuzz targets link libFuzzer itself.
option(QUORVIX_LIBFUZZER "Link the fuzz targets with libFuzzer (clang only)" OFF)
if(QUORVIX_LIBFUZZER)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
