// Defaults for the sanitizer runtimes when the tests are built with
// -fsanitize=address,undefined; ignored otherwise.

extern "C" {

const char* __asan_default_options();
const char* __ubsan_default_options();
const char* __lsan_default_options();
const char* __lsan_default_suppressions();

const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

// Leaks reported inside third-party libraries, not in this program's code.
const char* __lsan_default_suppressions()
{
    return
        // fontconfig keeps its configuration and caches for the life of the process.
        "leak:libfontconfig.so\n"
        // OpenSSL objects of Qt's TLS connections, with the Qt objects they
        // point to, now and then not freed when a network manager's HTTP
        // thread ends (seen in the updater's tests and in its command, after
        // a failed handshake or a transfer cut short). Qt 6.4 deletes that
        // thread's cache of connections after the thread's last deferred
        // deletions (QThreadPrivate::finish), so whatever those connections
        // hand to deleteLater() then is never deleted.
        "leak:libcrypto.so\n";
}

}  // extern "C"
