/*
 * Checks the reference server as a whole process: how it stops on signals, what it writes per
 * request, its exit codes for command-line and start-up failures, and serving over TLS. Most tests
 * start their own RefServerProcess, then read its exit status and captured output after StopWith.
 * The command-line cases instead run the binary through RunProgram with a time limit and an output
 * file. The cases expect 0 for a clean stop or help, 2 for a usage mistake and 1 for a failure to
 * start.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <string>

#include "refserver/TicketExchange.h"
#include "support/RefServerProcess.h"
#include "support/TempDir.h"

namespace wendra::test {
namespace {

TEST(RefServerLifecycle, StopSignalsEndItCleanly) {
    // Each signal gets its own server process.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        RefServerProcess server(SharedDemoCatalogue());
        // A first request shows the server is answering before it is signalled; only the presence
        // of an answer is checked.
        ASSERT_TRUE(server.Client()->Get("/files/none"));
        const std::optional<int> status = server.StopWith(signal);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        // The output must name the signal that stopped the server.
        EXPECT_NE(server.Output().find(signal == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM"),
                  std::string::npos);
    }
}

// One line per request with method, target, status and bytes; never a ticket or a password.
TEST(RefServerLifecycle, LogsEveryRequestWithoutSecrets) {
    RefServerProcess server(SharedDemoCatalogue());
    auto client = server.Client();
    // Default TicketFields give a download-service ticket, which the update-description queries
    // below carry.
    const std::string ticket = TicketOf(PostTicketRequest(*client, TicketRequestDocument(TicketFields{})));
    ASSERT_FALSE(ticket.empty());
    ASSERT_TRUE(client->Get(("/updatedescription?service=orva_download&ticket=" + ticket +
                             "&entity=orva.catalogue.2026.4;0&all=1")
                                .c_str()));
    // "tick%65t" is the parameter name ticket with its e percent-encoded, so masking must also
    // apply to the decoded name.
    ASSERT_TRUE(client->Get(("/updatedescription?service=orva_download&tick%65t=" + ticket).c_str()));
    ASSERT_TRUE(client->Post(
        "/getmyprofile", "<get-my-profile-request account=\"DEMO\" user=\"demo\" password=\"s3cret-pw\"/>",
        "text/xml"));
    // The log is read only after the process has stopped.
    server.StopWith(SIGTERM);
    const std::string log = server.Output();
    // Neither the ticket from the query nor the password from the XML body may appear anywhere in
    // the log.
    EXPECT_EQ(log.find(ticket), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
    // The key and vector in the ticket request's query are logged as sent.
    EXPECT_NE(log.find("POST /ticket?key=1&iv=0123456789ABCDEF 200 "), std::string::npos) << log;
    // The target as it came over the wire (the client library encodes the ';').
    EXPECT_NE(
        log.find(
            "GET /updatedescription?service=orva_download&ticket=***&entity=orva.catalogue.2026.4%3B0&all=1 "
            "200 "),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("POST /getmyprofile 200 "), std::string::npos);
}

TEST(RefServerLifecycle, CommandLineMistakesAndMissingCatalogue) {
    TempDir dir;
    // A folder that exists but holds no catalogue.
    std::filesystem::create_directories(dir / "empty");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"--help"}, 0},
        {{}, 2},
        {{"--catalogue"}, 2},
        {{"--catalogue", SharedDemoCatalogue().string(), "--listen", "127.0.0.1"}, 2},
        {{"--catalogue", SharedDemoCatalogue().string(), "--listen", "127.0.0.1:70000"}, 2},
        {{"--catalogue", SharedDemoCatalogue().string(), "--rate", "fast"}, 2},
        {{"--catalogue", SharedDemoCatalogue().string(), "--tls-cert", "c.pem"}, 2},
        {{"--catalogue", SharedDemoCatalogue().string(), "--bogus"}, 2},
        {{"--catalogue", (dir / "empty").string(), "--listen", "127.0.0.1:0"}, 1},
        {{"--catalogue", SharedDemoCatalogue().string(), "--listen", "127.0.0.1:0", "--tls-cert",
          (dir / "missing.pem").string(), "--tls-key", (dir / "missing.key").string()},
         1},
    };
    // Port 70000 is beyond 65535. That case, a listen address without a port, a non-numeric rate,
    // a certificate without a key and an unknown option all expect 2. Port 0 lets the system pick
    // a free port, so the last two cases fail only on the missing catalogue or TLS files and
    // expect 1.
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kRefServerBinary};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::filesystem::remove(dir / "out.txt");  // the runner appends
        EXPECT_EQ(RunProgram(argv, dir / "out.txt", std::chrono::milliseconds(10000)), c.exitCode)
            << ReadFileOrEmpty(dir / "out.txt");
    }
}

TEST(RefServerLifecycle, BusyAddressIsAFailure) {
    RefServerProcess first(SharedDemoCatalogue());
    // Strips the scheme, leaving the host:port of the running first server for the second process
    // to try.
    const std::string hostPort = first.BaseUrl().substr(std::string("http://").size());
    TempDir dir;
    EXPECT_EQ(
        RunProgram({kRefServerBinary, "--catalogue", SharedDemoCatalogue().string(), "--listen", hostPort},
                   dir / "out.txt", std::chrono::milliseconds(10000)),
        1);
    // The output must name the address that could not be bound.
    EXPECT_NE(ReadFileBytes(dir / "out.txt").find("cannot listen on " + hostPort), std::string::npos);
}

TEST(RefServerLifecycle, ServesHttpsWithTheGivenCertificate) {
    TempDir dir;
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    ASSERT_EQ(RunShell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                       "subjectAltName=IP:127.0.0.1 -keyout " +
                       ShellQuote(key) + " -out " + ShellQuote(cert) + " 2>/dev/null"),
              0);
    RefServerProcess server(SharedDemoCatalogue(), {"--tls-cert", cert, "--tls-key", key});
    ASSERT_EQ(server.BaseUrl().rfind("https://127.0.0.1:", 0), 0u) << server.BaseUrl();
    httplib::Client client(server.BaseUrl());
    // The certificate is its own issuer, so it also serves as the trusted CA.
    client.set_ca_cert_path(cert.c_str());
    client.enable_server_certificate_verification(true);
    const auto result =
        client.Post("/getmyprofile",
                    "<get-my-profile-request account=\"DEMO\" user=\"demo\" password=\"demo\">"
                    "<service name=\"ticket_access\"/></get-my-profile-request>",
                    "text/xml");
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    // URLs in the profile answer must carry the https base URL.
    EXPECT_NE(result->body.find("<value key=\"url\">" + server.BaseUrl() + "/ticket</value>"),
              std::string::npos)
        << result->body;
    const std::optional<int> status = server.StopWith(SIGTERM);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace wendra::test
