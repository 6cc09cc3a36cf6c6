#pragma once

// The maker's services as the controller's tests need them: a profile, a ticket and an
// update-description service on one loopback server, each programmable per request and
// recording what it was sent. The ticket service deciphers the request and enciphers its
// answer with Blowfish itself, as the maker's side does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/XmlDom.h"
#include "support/FaultServer.h"
#include "support/ScopedEnv.h"
#include "util/Blowfish.h"
#include "util/HexCoding.h"

namespace wendra::test {

// libcurl would follow a proxy of the environment; the tests choose their own.
class NoProxySettings {
public:
    NoProxySettings()
        : http_("http_proxy", std::nullopt),
          all_("all_proxy", std::nullopt),
          allUpper_("ALL_PROXY", std::nullopt),
          no_("no_proxy", std::nullopt),
          noUpper_("NO_PROXY", std::nullopt) {}

private:
    ScopedEnv http_, all_, allUpper_, no_, noUpper_;
};

// What the ticket service read from one request.
struct SeenTicketRequest {
    std::string key;       // the query's key identifier
    std::string document;  // the deciphered request document
    std::string Attribute(const std::string& path) const {
        CXMLDOM dom;
        std::string value;
        if (dom.LoadXml(document)) dom.GetNodeText({}, path, value);
        return value;
    }
    bool Has(const std::string& path) const {
        CXMLDOM dom;
        return dom.LoadXml(document) && static_cast<bool>(dom.SelectNode(path));
    }
};

// One answer of the ticket service: an HTTP status other than 200, or a document (the client's
// reader wants the declaration).
struct TicketReply {
    int status = 200;
    std::string document;

    static TicketReply Status(int status) { return {status, {}}; }
    static TicketReply Document(const std::string& element) {
        return {200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + element};
    }
    static TicketReply Positive(const std::string& ticket, const std::string& href = "http://href/") {
        return Document("<ticket-response status=\"0\"><ticket href=\"" + href + "\">" + ticket +
                        "</ticket></ticket-response>");
    }
    static TicketReply Negative(const std::string& logref) {
        return Document("<ticket-response status=\"1\" logref=\"" + logref + "\"/>");
    }
};

class MakerServices {
public:
    static constexpr const char* kRequestKey = "C4E1287B9D03A65F1B8E72D4096CA3F5";

    struct Service {
        std::string available = "true";
        std::optional<std::string> url;  // none: the service element carries no url value
    };

    MakerServices() {
        services["ticket_access"] = {"true", Url("/ticket")};
        services["password_forgotten"] = {"true", Url("/forgotpassword")};
        server.On("/getmyprofile", [this](const httplib::Request& request, httplib::Response& response) {
            std::string answer;
            {
                const std::lock_guard lock(mutex_);
                profileBodies_.push_back(request.body);
                answer = profileAnswer ? profileAnswer(request.body) : ProfileAnswer();
            }
            response.set_content(answer, "text/xml; charset=UTF-8");
        });
        server.On("/ticket", [this](const httplib::Request& request, httplib::Response& response) {
            AnswerTicket(request, response);
        });
        server.On("/updatedescription", [this](const httplib::Request& request, httplib::Response& response) {
            std::map<std::string, std::string> fields;
            for (const auto& [name, value] : request.params)
                fields[name] = value;
            const std::lock_guard lock(mutex_);
            updateRequests_.push_back(fields);
            const auto found = descriptions.find(fields["service"]);
            if (found == descriptions.end()) {
                response.status = 404;
                return;
            }
            response.set_content(found->second, "text/xml");
        });
    }

    std::string Url(const std::string& path) const { return server.Url(path); }

    // The "ok" answer listing every configured service.
    std::string ProfileAnswer() const {
        std::string xml = "<get-my-profile-response status=\"ok\"><authorization>";
        for (const auto& [name, service] : services) {
            xml += "<service name=\"" + name + "\" available=\"" + service.available + "\">";
            if (service.url) xml += "<value key=\"url\">" + *service.url + "</value>";
            xml += "</service>";
        }
        return xml + "</authorization></get-my-profile-response>";
    }

    std::vector<std::string> ProfileBodies() const {
        const std::lock_guard lock(mutex_);
        return profileBodies_;
    }
    std::vector<SeenTicketRequest> TicketRequests() const {
        const std::lock_guard lock(mutex_);
        return ticketRequests_;
    }
    std::vector<std::map<std::string, std::string>> UpdateRequests() const {
        const std::lock_guard lock(mutex_);
        return updateRequests_;
    }

    // Set before requests are made; read by the server's threads.
    std::map<std::string, Service> services;
    std::function<std::string(const std::string& body)> profileAnswer;
    // Default: a positive answer whose ticket is "T-" and the service name.
    std::function<TicketReply(const SeenTicketRequest&)> ticketReply;
    std::map<std::string, std::string> descriptions;  // per service name

private:
    static CBlowfish Cipher() {
        CBlowfish cipher;
        const std::vector<std::uint8_t> key = HexToBytes(kRequestKey);
        cipher.SetKey(key.data(), key.size());
        return cipher;
    }

    void AnswerTicket(const httplib::Request& request, httplib::Response& response) {
        const std::string ivHex = request.get_param_value("iv");
        const std::vector<std::uint8_t> ivBytes = HexToBytes(ivHex);
        const std::string& body = request.body;
        if (ivHex.size() != 16 || ivBytes.size() != 8 || body.empty() || body.size() % 8 != 0) {
            response.status = 400;
            return;
        }
        CBlowfish::Vector chain;
        std::copy(ivBytes.begin(), ivBytes.end(), chain.begin());
        const CBlowfish cipher = Cipher();
        std::vector<std::uint8_t> plain(body.begin(), body.end());
        cipher.DecryptCbc(plain.data(), plain.data(), plain.size(), chain);
        SeenTicketRequest seen;
        seen.key = request.get_param_value("key");
        seen.document.assign(plain.begin(), plain.end());
        seen.document.resize(seen.document.find('\0') == std::string::npos ? seen.document.size()
                                                                           : seen.document.find('\0'));
        TicketReply reply;
        {
            const std::lock_guard lock(mutex_);
            ticketRequests_.push_back(seen);
            reply = ticketReply ? ticketReply(seen)
                                : TicketReply::Positive("T-" + seen.Attribute("/ticket-request/@service"));
        }
        if (reply.status != 200) {
            response.status = reply.status;
            if (reply.status == 407) response.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
            response.set_content("status", "text/plain");
            return;
        }
        // Zero-padded, enciphered under the vector in reverse byte order.
        std::vector<std::uint8_t> answer(reply.document.begin(), reply.document.end());
        answer.resize((answer.size() + 7) / 8 * 8 + (answer.empty() ? 8 : 0), 0);
        CBlowfish::Vector reversed;
        std::copy(ivBytes.rbegin(), ivBytes.rend(), reversed.begin());
        cipher.EncryptCbc(answer.data(), answer.data(), answer.size(), reversed);
        response.set_content(std::string(answer.begin(), answer.end()), "application/octet-stream");
    }

    mutable std::mutex mutex_;
    std::vector<std::string> profileBodies_;
    std::vector<SeenTicketRequest> ticketRequests_;
    std::vector<std::map<std::string, std::string>> updateRequests_;

public:
    // Last, so that it stops before what its handlers use goes away.
    FaultServer server;
};

}  // namespace wendra::test
