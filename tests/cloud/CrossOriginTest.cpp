// Browsers calling the service from the web build's page, over real HTTP on loopback: the
// preflights and real replies a listed origin gets, and that nobody else gets any CORS header.
#include "cloud/CloudTestKit.h"

namespace kf::testing {
namespace {

using nlohmann::json;

// The two origins a flagged service is started with. A port is part of an origin, so the same host
// on 8001 counts as unlisted in the table below.
constexpr const char* kPage = "http://127.0.0.1:8000";
constexpr const char* kOtherPage = "https://play.example.org";
// Serves both as the list a preflight asks for and as the exact text expected in
// Access-Control-Allow-Headers. The preflight from the second origin asks in another order and
// case, and must still be answered with this string.
constexpr const char* kGameHeaders = "application-id, secret-key, application-type, content-type";

// One request and the reply it must get. allowMethods has three meanings: nullptr wants no CORS
// header, "" marks a real request whose reply must name the origin, and other text is the exact
// Access-Control-Allow-Methods of a preflight.
struct Case {
  const char* name;
  bool flag;  // the service started with --cors-origin kPage --cors-origin kOtherPage
  // OPTIONS and PUT are told apart when sending; any other text here goes out as a GET.
  const char* method;
  const char* path;  // {id}: the record made beforehand
  // Empty sends no Origin header, as a client other than a browser would.
  const char* origin;
  bool keys;
  const char* requestMethod;   // Access-Control-Request-Method, for a preflight
  const char* requestHeaders;  // Access-Control-Request-Headers
  int status;
  const char* allowMethods;  // nullptr: no CORS headers at all
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

const Case kCases[] = {
    {"PreflightOfAnUpdate", true, "OPTIONS", "/v1/data/GameData/{id}", kPage, false, "PUT", kGameHeaders, 204,
     "PUT"},
    {"PreflightOfACreateFromTheSecondOrigin", true, "OPTIONS", "/v1/data/GameData", kOtherPage, false, "POST",
     "Content-Type,Secret-Key,Application-Id", 204, "GET, POST"},
    {"PreflightOfTheDate", true, "OPTIONS", "/time", kPage, false, "GET", "", 204, "GET"},
    // Nobody else learns anything from a preflight: it is an unanswered request without keys.
    {"PreflightFromAnUnlistedOrigin", true, "OPTIONS", "/v1/data/GameData", "http://evil.example", false,
     "GET", kGameHeaders, 401, nullptr},
    {"PreflightFromAListedOriginOnAnotherPort", true, "OPTIONS", "/v1/data/GameData", "http://127.0.0.1:8001",
     false, "GET", kGameHeaders, 401, nullptr},
    {"PreflightWithoutTheFlag", false, "OPTIONS", "/v1/data/GameData", kPage, false, "GET", kGameHeaders, 401,
     nullptr},
    {"PreflightAskingForAnotherHeader", true, "OPTIONS", "/v1/data/GameData", kPage, false, "GET",
     "application-id, x-debug", 403, nullptr},
    {"PreflightAskingForAMethodThePathDoesNotTake", true, "OPTIONS", "/v1/data/GameData/{id}", kPage, false,
     "DELETE", kGameHeaders, 403, nullptr},
    {"PreflightOfAPathThatIsNotOurs", true, "OPTIONS", "/admin", kPage, false, "GET", "", 403, nullptr},
    // The real requests: a listed origin's replies, errors included, carry it back.
    {"ReadFromAListedOrigin", true, "GET", "/v1/data/GameData?where=PlayerID%20%3D%20%27P1%27", kPage, true,
     nullptr, nullptr, 200, ""},
    {"UpdateFromAListedOrigin", true, "PUT", "/v1/data/GameData/{id}", kOtherPage, true, nullptr, nullptr,
     200, ""},
    {"ReadWithoutKeysFromAListedOrigin", true, "GET", "/v1/data/GameData", kPage, false, nullptr, nullptr,
     401, ""},
    {"ReadFromAnUnlistedOrigin", true, "GET", "/v1/data/GameData?where=PlayerID%20%3D%20%27P1%27",
     "http://evil.example", true, nullptr, nullptr, 200, nullptr},
    {"ReadWithoutTheFlag", false, "GET", "/v1/data/GameData?where=PlayerID%20%3D%20%27P1%27", kPage, true,
     nullptr, nullptr, 200, nullptr},
    {"ReadWithoutAnOrigin", true, "GET", "/v1/data/GameData?where=PlayerID%20%3D%20%27P1%27", "", true,
     nullptr, nullptr, 200, nullptr},
};

class CrossOrigin : public ::testing::TestWithParam<Case> {};

TEST_P(CrossOrigin, AListedOriginGetsItsAnswersAndNoOtherGetsAnyCorsHeader) {
  const Case& c = GetParam();
  TempFolder folder;
  Service service("sqlite:" + folder.file("cloud.sqlite"), 4, [&c](cloud::ServerOptions& o) {
    if (c.flag) o.corsOrigins = {kPage, kOtherPage};
  });
  ASSERT_TRUE(service.ok());
  auto http = service.client();
  // Made with the keys and no Origin, so that a path with {id} has a record to name and the reads
  // whose where clause is PlayerID = 'P1' have one to match.
  const Answer made = post(*http, "GameData", json{{"PlayerID", "P1"}, {"PlayerData", "{}"}}.dump());
  ASSERT_EQ(made.status, 200) << made.body;
  std::string path = c.path;
  if (const size_t at = path.find("{id}"); at != std::string::npos) {
    path.replace(at, 4, made.body.value("objectId", ""));
  }

  httplib::Headers headers = c.keys ? Service::keys() : httplib::Headers{};
  if (*c.origin) headers.emplace("Origin", c.origin);
  if (c.requestMethod) headers.emplace("Access-Control-Request-Method", c.requestMethod);
  if (c.requestHeaders && *c.requestHeaders)
    headers.emplace("Access-Control-Request-Headers", c.requestHeaders);
  // A second client, because the one from service.client() adds the keys by default, and the cases
  // without keys would then not get their 401.
  httplib::Client browser("127.0.0.1", service.port);
  const std::string method = c.method;
  const httplib::Result r =
      method == "OPTIONS" ? browser.Options(path, headers)
      : method == "PUT"
          ? browser.Put(path, headers, R"({"PlayerData": "{\"level\": 2}"})", "application/json")
          : browser.Get(path, headers);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, c.status) << r->body;

  if (!c.allowMethods) {
    // rfind from position 0 can match at the start alone, so a result of 0 means that the name has
    // the prefix. Vary must be absent too.
    for (const auto& [name, value] : r->headers) {
      EXPECT_NE(name.rfind("Access-Control-", 0), 0u) << name << ": " << value;
      EXPECT_NE(name, "Vary");
    }
    return;
  }
  // The reply must echo the asking origin, not a wildcard, and Vary tells caches that the reply
  // depends on it.
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), c.origin);
  EXPECT_EQ(r->get_header_value("Vary"), "Origin");
  EXPECT_EQ(r->get_header_value("Access-Control-Allow-Credentials"), "");
  if (method == "OPTIONS") {
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Methods"), c.allowMethods);
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Headers"), kGameHeaders);
    // A preflight says what the path takes, and nothing of the data.
    EXPECT_EQ(r->body, "");
  } else if (c.status == 200) {
    // With exceptions off, text that is not JSON parses to a discarded value, which is not an
    // object and so fails the check.
    const json body = json::parse(r->body, nullptr, false);
    EXPECT_TRUE(body.is_object()) << r->body;
  }
}

// GoogleTest accepts letters, digits and underscores in these names and needs them unique, so a
// new case needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Cases, CrossOrigin, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kf::testing
