#include "platform/foundation/URL.h"

#include <gtest/gtest.h>

using plat::URL;
using plat::URLAllowedCharacters;
using plat::URLQueryItem;

namespace {
using Opt = std::optional<std::string>;
} // namespace

TEST(URL, ParsesComponents) {
    struct Case {
        const char* text;
        Opt scheme, user, password, host;
        std::optional<int> port;
        std::string path;
        Opt query, fragment;
    };
    const Case cases[] = {
        {"https://api.example.org/api/servers?x=1#top",
         "https",
         {},
         {},
         "api.example.org",
         {},
         "/api/servers",
         "x=1",
         "top"},
        {"http://user:p%40ss@host:8080", "http", "user", "p@ss", "host", 8080, "", {}, {}},
        {"http://[::1]:443/a%20b", "http", {}, {}, "::1", 443, "/a b", {}, {}},
        {"http://[2001:db8::7]/", "http", {}, {}, "2001:db8::7", {}, "/", {}, {}},
        {"http://127.0.0.1:/x", "http", {}, {}, "127.0.0.1", {}, "/x", {}, {}},
        {"file:///tmp/a.txt", "file", {}, {}, {}, {}, "/tmp/a.txt", {}, {}},
        {"mailto:support@example.org", "mailto", {}, {}, {}, {}, "support@example.org", {}, {}},
        {"hello%20world", {}, {}, {}, {}, {}, "hello world", {}, {}},
        {"a?", {}, {}, {}, {}, {}, "a", "", {}},
        {"//host/p", {}, {}, {}, "host", {}, "/p", {}, {}},
        {"HTTP://Example.COM/Path", "HTTP", {}, {}, "Example.COM", {}, "/Path", {}, {}},
        {"x?a=1&b=%2B#frag/ment?", {}, {}, {}, {}, {}, "x", "a=1&b=%2B", "frag/ment?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::string(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->user(), c.user);
        EXPECT_EQ(url->password(), c.password);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
    }
}

TEST(URL, RefusesTextThatIsNotAURL) {
    const char* cases[] = {
        "",
        "https://example.org/a b",
        " https://example.org",
        "https://example.org/\xc3\xa9",
        "https://example.org/\"q\"",
        "https://example.org/<x>",
        "https://example.org/a{b}",
        "https://example.org/a|b",
        "https://example.org/a\\b",
        "https://example.org/a^b",
        "https://example.org/a`b",
        "https://example.org/\t",
        "100%",
        "a%2",
        "a%zz",
        "a#b#c",
        "http://ex[ample.org/",
        "http://example.org/[x]",
        "http://[::1/",
        "http://[example]/",
        "http://host:port/",
        "http://host:65536/",
        "http://host:123456/",
        "http://us[er@host/",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::string(text).has_value());
    }
}

TEST(URL, SameOriginComparesSchemeHostAndEffectivePort) {
    auto same = [](const char* a, const char* b) { return URL::string(a)->sameOrigin(*URL::string(b)); };
    EXPECT_TRUE(same("http://127.0.0.1:8080/v1/a", "http://127.0.0.1:8080/v1/redirected/1?x"));
    EXPECT_TRUE(same("HTTPS://Example.ORG/a", "https://example.org:443/b"));
    EXPECT_TRUE(same("http://example.org/", "http://example.org:80"));
    EXPECT_FALSE(same("http://127.0.0.1:8080/", "http://127.0.0.1:8081/"));
    EXPECT_FALSE(same("http://example.org/", "https://example.org/"));
    EXPECT_FALSE(same("http://127.0.0.1/", "http://localhost/"));
    EXPECT_FALSE(same("http://example.org:443/", "https://example.org:80/"));
    EXPECT_FALSE(same("/v1/redirected/1", "/v1/redirected/1")) << "a relative reference names no server";
    EXPECT_FALSE(same("file:///tmp/a", "file:///tmp/a"));
}

TEST(URL, AppendingPathComponentEncodesAndKeepsQuery) {
    struct Case {
        const char* base;
        const char* component;
        const char* expected;
    };
    const Case cases[] = {
        {"https://h/api", "servers", "https://h/api/servers"},
        {"https://h/api/", "servers", "https://h/api/servers"},
        {"https://h", "a b", "https://h/a%20b"},
        {"https://h/x?q=1#f", "y/z", "https://h/x/y/z?q=1#f"},
        {"https://h/x/", "/y", "https://h/x/y"},
        {"https://h/", "100%;\xc3\xa9", "https://h/100%25%3B%C3%A9"},
        {"rel", "x", "rel/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        auto url = URL::string(c.base);
        ASSERT_TRUE(url.has_value());
        URL appended = url->appendingPathComponent(c.component);
        EXPECT_EQ(appended.absoluteString(), c.expected);
        // What we build must parse back as itself.
        auto reparsed = URL::string(appended.absoluteString());
        ASSERT_TRUE(reparsed.has_value());
        EXPECT_EQ(*reparsed, appended);
    }
}

TEST(URLPercentEncoding, NamedSetsMatchThePlatform) {
    const std::string ascii = [] {
        std::string s;
        for (int c = 0x20; c < 0x7f; ++c)
            s.push_back(static_cast<char>(c));
        return s;
    }();
    auto keptPunctuation = [&](const URLAllowedCharacters& set) {
        std::string kept;
        for (char c : ascii)
            if (set.contains(c) && !URLAllowedCharacters::alphanumerics().contains(c)) kept.push_back(c);
        return kept;
    };
    EXPECT_EQ(keptPunctuation(URLAllowedCharacters::urlQueryAllowed()), "!$&'()*+,-./:;=?@_~");
    EXPECT_EQ(keptPunctuation(URLAllowedCharacters::urlPathAllowed()), "!$&'()*+,-./:=@_~");
    EXPECT_EQ(keptPunctuation(URLAllowedCharacters::urlHostAllowed()), "!$&'()*+,-.:;=[]_~");
    EXPECT_EQ(keptPunctuation(URLAllowedCharacters::urlFragmentAllowed()), "!$&'()*+,-./:;=?@_~");
    EXPECT_EQ(keptPunctuation(URLAllowedCharacters::urlUserAllowed()), "!$&'()*+,-.;=_~");
    EXPECT_EQ(keptPunctuation(URLAllowedCharacters::urlPasswordAllowed()), "!$&'()*+,-.;=_~");
    EXPECT_EQ(keptPunctuation(URLAllowedCharacters::unreserved()), "-._~");
    EXPECT_EQ(keptPunctuation(URLAllowedCharacters::alphanumerics()), "");
    for (char c : std::string("azAZ09"))
        EXPECT_TRUE(URLAllowedCharacters::alphanumerics().contains(c));

    auto custom = URLAllowedCharacters::fromString("ab-\xc3\xa9").removing("b");
    EXPECT_EQ(plat::addingPercentEncoding("abc-\xc3\xa9", custom), "a%62%63-%C3%A9");
    EXPECT_EQ(plat::addingPercentEncoding("a&b", URLAllowedCharacters::urlQueryAllowed().removing("&")),
              "a%26b");
}

TEST(URLPercentEncoding, RoundTripsAndRefusals) {
    const char* texts[] = {"",     "plain", "a b&c=d/e?f#g%h", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                           "100%", "%41"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto encoded = plat::addingPercentEncoding(text, URLAllowedCharacters::urlQueryAllowed());
        ASSERT_TRUE(encoded.has_value());
        EXPECT_TRUE(URL::string(*encoded).has_value() || encoded->empty());
        EXPECT_EQ(plat::removingPercentEncoding(*encoded), text);
    }
    EXPECT_EQ(plat::addingPercentEncoding("a b%", URLAllowedCharacters::urlQueryAllowed()), "a%20b%25");
    EXPECT_EQ(plat::addingPercentEncoding("%zz", URLAllowedCharacters::urlQueryAllowed()), "%25zz");
    EXPECT_FALSE(plat::addingPercentEncoding("\xff", URLAllowedCharacters::urlQueryAllowed()).has_value());

    EXPECT_EQ(plat::removingPercentEncoding("%e2%82%ac+%2F"), "\xe2\x82\xac+/");
    for (const char* bad : {"%", "%4", "a%g1", "%FF", "%C3", "%ED%A0%80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(plat::removingPercentEncoding(bad).has_value());
    }
}

TEST(URLQueryItems, ParseAndCompose) {
    auto items = URLQueryItem::parse("a=1&b=x%20y&flag&e=&c=%3D%26+&=v");
    const std::vector<URLQueryItem> expected = {{"a", "1"}, {"b", "x y"}, {"flag", std::nullopt},
                                                {"e", ""},  {"c", "=&+"}, {"", "v"}};
    EXPECT_EQ(items, expected);

    const std::vector<URLQueryItem> tricky = {
        {"q", "a&b=c+d e"}, {"na me", std::nullopt}, {"\xc3\xa9", "/?"}};
    std::string composed = URLQueryItem::compose(tricky);
    EXPECT_EQ(composed, "q=a%26b%3Dc%2Bd%20e&na%20me&%C3%A9=/?");
    EXPECT_EQ(URLQueryItem::parse(composed), tricky);

    auto url = URL::string("https://h/p?old=1#f");
    ASSERT_TRUE(url.has_value());
    URL replaced = url->settingQueryItems(tricky);
    EXPECT_EQ(replaced.absoluteString(), "https://h/p?" + composed + "#f");
    EXPECT_EQ(replaced.queryItems(), tricky);
    EXPECT_EQ(url->settingQueryItems({}).absoluteString(), "https://h/p#f");
    EXPECT_TRUE(URL::string("https://h/p")->queryItems().empty());
}
