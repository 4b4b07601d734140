/*
 * Exercises the HTTP client against real servers running on their own threads in the test process.
 * The fixture starts a plain server before each test, and fetch() sends one request and then
 * alternates waiting and polling until the callback has run. Each outcome, good or bad, arrives as
 * an HttpResponse: a reply with any status counts as delivered, while refused, timed out,
 * oversized or malformed requests come back with delivered false. The redirect test adds a TLS
 * server with a certificate generated on the spot.
 */
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// A real server on loopback, on a port the system picks.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Get("/time", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"date":"Thursday, 05 March 2015"})", "application/json");
    });
    server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // The bar joins the decoded query value and the header, so one body shows how both arrived.
      res.set_content(req.get_param_value("q") + "|" + req.get_header_value("X-Key"), "text/plain");
    });
    server.Put("/save", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content("got " + req.body, "text/plain");
    });
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // 400 ms outlasts the 100 ms timeout that the failure test sets.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      res.set_content("late", "text/plain");
    });
    server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(300000, 'x'), "text/plain");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/time"); });
    server.set_keep_alive_max_count(1);  // close after each reply, so stopping never waits
    // Binding comes before the thread starts, so the port is known by the time url() builds an
    // address from it.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void TearDown() override {
    // stop() makes listen_after_bind() return, which lets join() finish. The join cannot be left
    // out: destroying a std::thread that is still joinable ends the program.
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  // Polls as the frame loop would until the reply is handed over.
  kf::HttpResponse fetch(kf::HttpRequest request) {
    kf::HttpResponse got;
    bool done = false;
    client.send(std::move(request), [&](const kf::HttpResponse& r) {
      got = r;
      done = true;
    });
    // The callback is expected to run during these polls. The limit of 500 rounds turns a reply
    // that never comes into a failed check instead of a hang.
    for (int i = 0; i < 500 && !done; ++i) {
      client.waitForActivity(10);
      client.poll();
    }
    EXPECT_TRUE(done);
    // By the time the reply has been handed over, the client must no longer count the request.
    EXPECT_EQ(client.inFlight(), 0);
    return got;
  }

  httplib::Server server;
  std::thread thread;
  int port = 0;
  kf::HttpClient client;
};

TEST_F(HttpClientTest, GetDeliversTheBodyBetweenPolls) {
  kf::HttpRequest r;
  r.url = url("/time");
  auto res = fetch(r);
  EXPECT_TRUE(res.delivered);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"date":"Thursday, 05 March 2015"})");
}

TEST_F(HttpClientTest, QueryVariablesAreEscapedAndHeadersSent) {
  kf::HttpRequest r;
  r.url = url("/echo");
  // Sent unescaped, the ampersand would end q at "a b" and start a second variable named c.
  r.query = {{"q", "a b&c=d"}};
  r.headers = {{"X-Key", "secret"}};
  auto res = fetch(r);
  EXPECT_EQ(res.body, "a b&c=d|secret");
}

TEST_F(HttpClientTest, PutSendsItsBodyAndReportsTheStatus) {
  kf::HttpRequest r;
  r.method = "PUT";
  r.url = url("/save");
  r.body = "{\"hearts\":3}";
  auto res = fetch(r);
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, "got {\"hearts\":3}");
  // No method is set here, so the default reaches a route registered for GET. A 404 is still an
  // answer, and its status is passed on.
  kf::HttpRequest missing;
  missing.url = url("/missing");
  EXPECT_EQ(fetch(missing).status, 404);
}

TEST_F(HttpClientTest, FailuresAreReportedNotThrown) {
  kf::HttpRequest refused;
  // Nothing is expected to listen on port 1, so the connection itself fails.
  refused.url = "http://127.0.0.1:1/";
  EXPECT_FALSE(fetch(refused).delivered);

  kf::HttpRequest slow;
  slow.url = url("/slow");
  slow.timeoutMillis = 100;
  EXPECT_FALSE(fetch(slow).delivered);

  kf::HttpRequest huge;
  huge.url = url("/huge");
  // The route sends 300000 bytes, three times this limit. The response then carries no partial
  // body, and tooLarge tells this case from a connection failure.
  huge.maxBodyBytes = 100000;
  auto res = fetch(huge);
  EXPECT_FALSE(res.delivered);
  EXPECT_TRUE(res.tooLarge) << "the server answered, at more length than allowed";
  EXPECT_TRUE(res.body.empty());
  EXPECT_FALSE(fetch(refused).tooLarge);

  // Addresses the client will not request must still reach the callback, because fetch() also
  // fails if no response is handed over.
  for (const char* bad : {"file:///etc/passwd", "ftp://127.0.0.1/", "not a url"}) {
    kf::HttpRequest r;
    r.url = bad;
    EXPECT_FALSE(fetch(r).delivered) << bad;
  }
  kf::HttpRequest injected;
  injected.url = url("/time");
  // The line break would end the X-Key header and begin another one. The route itself answers
  // normally, so the failure comes from the header value.
  injected.headers = {{"X-Key", "a\r\nX-Evil: 1"}};
  EXPECT_FALSE(fetch(injected).delivered);
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
  kf::HttpRequest r;
  r.url = url("/moved");
  auto res = fetch(r);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"date":"Thursday, 05 March 2015"})");
}

// A self-signed certificate for 127.0.0.1, made for the run.
struct TestCertificate {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_RSA_gen(2048), EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> cert{X509_new(), X509_free};
  std::string pem;

  // Fills in the certificate, signs it with its own key and keeps the PEM text, which a request
  // can then name as its trusted authority.
  TestCertificate() {
    X509* c = cert.get();
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    // Validity runs from a minute ago to an hour ahead, so a small clock difference does not make
    // the certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(c), -60);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_set_pubkey(c, key.get());
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Using the subject name as the issuer too is what makes the certificate self-signed.
    X509_set_issuer_name(c, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, c, c, nullptr, nullptr, 0);
    // The address goes in as an IP alternative name, the entry that host checks look at when a URL
    // holds a literal address.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(c, san, -1);
    // X509_add_ext stores a copy, so the extension still has to be freed here.
    X509_EXTENSION_free(san);
    // Signing comes last because the signature covers all the fields and extensions set above.
    X509_sign(c, key.get(), EVP_sha256());
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(out, c);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    // data points into the BIO's own memory, so the text must be copied before BIO_free.
    pem.assign(data, static_cast<size_t>(size));
    BIO_free(out);
  }
};

TEST_F(HttpClientTest, ASecureRequestIsNeverRedirectedToPlainHttp) {
  TestCertificate certificate;
  httplib::SSLServer secure(certificate.cert.get(), certificate.key.get());
  secure.set_keep_alive_max_count(1);
  secure.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  secure.Get("/to-https",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
  const std::string plain = url("/time");
  // This target is the fixture's plain server, which is running and would answer. An empty body
  // therefore shows that the client declined the step down, not that the target was unreachable.
  secure.Get("/to-http",
             [plain](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain); });
  const int securePort = secure.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { secure.listen_after_bind(); });
  while (!secure.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto ask = [&](const std::string& path) {
    kf::HttpRequest r;
    r.url = "https://127.0.0.1:" + std::to_string(securePort) + path;
    r.trustedAuthorities = certificate.pem;
    return fetch(r);
  };
  const kf::HttpResponse direct = ask("/hello");
  EXPECT_TRUE(direct.delivered) << direct.error;
  EXPECT_EQ(direct.body, "secure");
  EXPECT_EQ(ask("/to-https").body, "secure");
  const kf::HttpResponse downgraded = ask("/to-http");
  EXPECT_FALSE(downgraded.delivered);
  EXPECT_TRUE(downgraded.body.empty());

  // The serving thread uses secure by reference, so it has to be stopped and joined before secure
  // goes out of scope.
  secure.stop();
  serving.join();
}

TEST_F(HttpClientTest, CancelledRequestsNeverCallBack) {
  kf::HttpRequest r;
  r.url = url("/slow");
  bool called = false;
  const int id = client.send(r, [&](const kf::HttpResponse&) { called = true; });
  // Cancelling before the first poll means the callback has had no turn yet. The zero count below
  // shows that the request is dropped, not merely silenced.
  client.cancel(id);
  for (int i = 0; i < 20; ++i) client.poll();
  EXPECT_FALSE(called);
  EXPECT_EQ(client.inFlight(), 0);
}

}  // namespace
