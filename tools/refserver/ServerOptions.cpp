/*
 * Parses the wendra-refserver command line into ServerOptions and holds the usage text. Arguments
 * are read left to right, and each option except --help takes exactly the next argument as its
 * value; a repeated option overwrites the earlier value. The result is built in a local copy and
 * moved into `out` only when parsing succeeds, so `out` is left untouched on help or on a usage
 * error. The rules that span options, a required catalogue and a certificate that comes with its
 * key, are checked after the loop.
 */
#include "ServerOptions.h"

#include <charconv>

namespace wendra::refserver {

const char* ServerOptions::Usage() {
    return "usage: wendra-refserver --catalogue DIR [--listen HOST:PORT] [--rate BYTES_PER_SEC]\n"
           "                        [--tls-cert FILE --tls-key FILE]\n"
           "\n"
           "Serves the maker's services over a catalogue folder written by wendra-publish:\n"
           "  POST /getmyprofile      the account's profile\n"
           "  POST /ticket            enciphered, signed ticket requests\n"
           "  GET  /updatedescription the updates of an entity\n"
           "  GET  /files/NAME        the encrypted update files (byte ranges)\n"
           "  POST /forgotpassword    the forgot-password page\n"
           "\n"
           "  --catalogue DIR        the catalogue folder (catalogue.xml, descriptions/, files/)\n"
           "  --listen HOST:PORT     address to listen on (default 127.0.0.1:8470; port 0 picks a free one)\n"
           "  --rate BYTES_PER_SEC   pace every file transfer to this rate (default: unthrottled)\n"
           "  --tls-cert FILE        serve HTTPS with this certificate (PEM) ...\n"
           "  --tls-key FILE         ... and this private key (PEM)\n"
           "  --help                 this text\n"
           "\n"
           "The first line on standard output is \"listening on http(s)://HOST:PORT\"; every request is\n"
           "logged on one line on standard error. SIGINT or SIGTERM stops the server (exit 0).\n";
}

ServerOptions::Outcome ServerOptions::Parse(const std::vector<std::string>& args, ServerOptions& out,
                                            std::string& reason) {
    ServerOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help wins only when it comes before an error: "--bogus --help" gives kUsage, "--help
        // --bogus" gives kHelp.
        if (arg == "--help" || arg == "-h") return Outcome::kHelp;
        const bool takesValue = arg == "--catalogue" || arg == "--listen" || arg == "--rate" ||
                                arg == "--tls-cert" || arg == "--tls-key";
        // Positional arguments are refused here as unknown options as well.
        if (!takesValue) {
            reason = "unknown option '" + arg + "'";
            return Outcome::kUsage;
        }
        // The option was the last argument, so there is no value to take.
        if (i + 1 >= args.size()) {
            reason = arg + " needs a value";
            return Outcome::kUsage;
        }
        // The next argument is taken as the value even when it starts with "--": "--catalogue
        // --listen" sets the catalogue to "--listen".
        const std::string& value = args[++i];
        if (arg == "--catalogue") {
            options.catalogue = value;
        } else if (arg == "--listen") {
            if (!catalogue::ListenAddress::Parse(value, options.listen, reason)) return Outcome::kUsage;
        } else if (arg == "--rate") {
            // from_chars takes decimal digits only, with no sign or spaces; ec catches values
            // beyond the uint64 range, and the ptr check refuses trailing text such as "100k".
            // "--rate 0" leaves transfers unthrottled.
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), options.rate);
            if (value.empty() || ec != std::errc() || ptr != value.data() + value.size()) {
                reason = "--rate needs a number of bytes per second";
                return Outcome::kUsage;
            }
        } else if (arg == "--tls-cert") {
            options.tlsCert = value;
        } else {
            options.tlsKey = value;
        }
    }
    if (options.catalogue.empty()) {
        reason = "--catalogue DIR is required";
        return Outcome::kUsage;
    }
    // One of the two without the other is refused; both empty means plain HTTP.
    if (options.tlsCert.empty() != options.tlsKey.empty()) {
        reason = "--tls-cert and --tls-key go together";
        return Outcome::kUsage;
    }
    out = std::move(options);
    return Outcome::kRun;
}

}  // namespace wendra::refserver
