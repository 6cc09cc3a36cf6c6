/*
 * Builds the HTTP or HTTPS server around the catalogue and its services, binds it and routes each
 * endpoint path to a service's Handle. Bind must run before Run: it creates server_, installs the
 * routes and binds the socket, and Run then serves on that socket until Stop. All services share
 * one catalogue, the ticket, update-description and forgot-password services share one ticket
 * store, and the file service shares the stop flag so that throttled transfers end when the server
 * stops. Each request's log state is cleared before routing and written out by the logger after
 * the handler.
 */
#include "RefServer.h"

#include <sys/socket.h>

#include "BaseUrl.h"
#include "ServiceEndpoints.h"

namespace wendra::refserver {
namespace {

// Bodies above 1024 * 1024 bytes are refused by httplib before any handler sees them.
constexpr std::size_t kMaxRequestBody = 1024 * 1024;

// The answer's note goes into this thread's request note, which the logger appends to the same
// request's line.
void Send(httplib::Response& response, const ServiceAnswer& answer) {
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType);
    if (!answer.note.empty()) RequestLog::Note(answer.note);
}

}  // namespace

// Members are built in declaration order, and catalogue_, tickets_ and stopping_ are declared
// before the services that hold references to them. tls_ is on whenever a certificate path was
// given; bound_ starts as the requested address and gets the real port in Bind.
RefServer::RefServer(const ServerOptions& options)
    : options_(options),
      tls_(!options.tlsCert.empty()),
      bound_(options.listen),
      catalogue_(options.catalogue),
      profile_(catalogue_),
      ticket_(catalogue_, tickets_),
      updates_(catalogue_, tickets_),
      files_(catalogue_, options.rate, stopping_),
      forgotPassword_(catalogue_, tickets_) {}

RefServer::~RefServer() = default;

bool RefServer::Bind(std::string& reason) {
    catalogue::CatalogueSettings settings;
    // The settings are read here so that an unreadable catalogue fails Bind with its reason rather
    // than only failing requests later.
    if (!catalogue_.Settings(settings, reason)) return false;
    if (tls_) {
        server_ = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
        // False when the certificate or the key could not be loaded.
        if (!server_->is_valid()) {
            reason = "cannot use the certificate " + options_.tlsCert.string() + " with the key " +
                     options_.tlsKey.string();
            return false;
        }
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // httplib's default also sets SO_REUSEPORT, with which a second server on a busy port binds
    // too and silently takes half of the connections. A busy address must be an error.
    server_->set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    Route();
    if (options_.listen.port == 0) {
        const int port = server_->bind_to_any_port(options_.listen.host);
        if (port <= 0) {
            reason = "cannot listen on " + options_.listen.HostPort();
            return false;
        }
        bound_.port = static_cast<std::uint16_t>(port);
    } else if (!server_->bind_to_port(options_.listen.host, options_.listen.port)) {
        reason = "cannot listen on " + options_.listen.HostPort();
        return false;
    }
    return true;
}

std::string RefServer::BaseUrl() const {
    return std::string(Scheme()) + "://" + bound_.HostPort();
}

bool RefServer::Run() {
    // A Stop that arrives before serving starts would be missed by httplib, so the flag is checked
    // first; returning true treats that as a clean end.
    if (stopping_.IsSet()) return true;
    return server_->listen_after_bind();
}

void RefServer::Stop() {
    stopping_.Set();
    // server_ is null until Bind has run, so a Stop before Bind only sets the flag.
    if (server_) server_->stop();
}

void RefServer::Route() {
    httplib::Server& server = *server_;
    server.set_payload_max_length(kMaxRequestBody);
    // Short idle keep-alive so that a stop does not wait long for idle connections.
    server.set_keep_alive_timeout(2);
    // Clears the note and byte count an earlier request left on this worker thread; Unhandled lets
    // routing go on.
    server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        RequestLog::Reset();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        log_.Write(request, response);
    });
    // The base URL is worked out per request, with the scheme and the bound address passed along,
    // and is used for the URLs that answers hand out.
    auto base = [this](const httplib::Request& request) {
        return RequestBaseUrl(request, Scheme(), bound_.HostPort());
    };

    server.Post(std::string(kProfilePath),
                [this, base](const httplib::Request& request, httplib::Response& response) {
                    Send(response, profile_.Handle(request.body, base(request)));
                });
    server.Post(
        std::string(kTicketPath), [this, base](const httplib::Request& request, httplib::Response& response) {
            // The key identifier and the iv come from the URL query; the body is the enciphered
            // request.
            Send(response, ticket_.Handle(request.get_param_value("key"), request.get_param_value("iv"),
                                          request.body, base(request)));
        });
    server.Get(std::string(kUpdateDescriptionPath),
               [this, base](const httplib::Request& request, httplib::Response& response) {
                   UpdateDescriptionService::Query query;
                   query.service = request.get_param_value("service");
                   query.ticket = request.get_param_value("ticket");
                   query.entity = request.get_param_value("entity");
                   // Only the exact value "1" turns all or beta on; any other value or a missing
                   // field leaves them off.
                   query.all = request.get_param_value("all") == "1";
                   query.beta = request.get_param_value("beta") == "1";
                   Send(response, updates_.Handle(query, base(request)));
               });
    // The pattern matches one path segment after "/files/", so names with a slash find no route;
    // the file service fills the response itself.
    server.Get(std::string(kFilesPath) + "([^/]+)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   files_.Handle(request, response);
               });
    server.Post(std::string(kForgotPasswordPath), [this](const httplib::Request& request,
                                                         httplib::Response& response) {
        // The Content-Type header is passed on so that the page can tell how the body is encoded.
        Send(response, forgotPassword_.Handle(request.body, request.get_header_value("Content-Type")));
    });
    server.Get(std::string(kForgotPasswordPath) + "/help",
               [](const httplib::Request&, httplib::Response& response) {
                   Send(response, ForgotPasswordPage::Help());
               });
    server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& response) {
        Send(response, ForgotPasswordPage::Favicon());
    });
}

}  // namespace wendra::refserver
