#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "Catalogue.h"
#include "FileService.h"
#include "ForgotPasswordPage.h"
#include "ProfileService.h"
#include "RequestLog.h"
#include "ServerOptions.h"
#include "StopSignal.h"
#include "TicketService.h"
#include "TicketStore.h"
#include "UpdateDescriptionService.h"

namespace wendra::refserver {

// The HTTP(S) server with its services, routes and request log.
class RefServer {
public:
    explicit RefServer(const ServerOptions& options);
    ~RefServer();
    RefServer(const RefServer&) = delete;
    RefServer& operator=(const RefServer&) = delete;

    // Checks the catalogue, loads the certificate and binds the address; false with a reason.
    bool Bind(std::string& reason);
    // "http://HOST:PORT" with the port actually bound.
    std::string BaseUrl() const;
    // Serves until Stop; false when serving could not start.
    bool Run();
    // From any thread, also before Run has started serving (call again until Run has returned).
    void Stop();

    RequestLog& Log() { return log_; }

private:
    void Route();
    const char* Scheme() const { return tls_ ? "https" : "http"; }

    ServerOptions options_;
    bool tls_;
    catalogue::ListenAddress bound_;
    Catalogue catalogue_;
    TicketStore tickets_;
    StopSignal stopping_;
    RequestLog log_;
    ProfileService profile_;
    TicketService ticket_;
    UpdateDescriptionService updates_;
    FileService files_;
    ForgotPasswordPage forgotPassword_;
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace wendra::refserver
