#include "hosts/linux/relay/NodeUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* name;
    std::string url;
};

TEST(NodeUrl, IsOfHttpsWithAHostAndAPath) {
    const Row rows[] = {
        {"the least", "https://a/"},
        {"the usual", "https://nas2.local/webapi/entry.cgi"},
        {"a port", "https://nas2.local:5001/webapi/entry.cgi"},
        {"the first port", "https://nas2:1/"},
        {"the last port", "https://nas2:65535/"},
        {"an IPv4 address", "https://192.0.2.7/"},
        {"an IPv4 address with a port", "https://192.0.2.7:5001/"},
        {"an IPv6 address", "https://[2001:db8::7]/"},
        {"an IPv6 address with a port", "https://[2001:db8::7]:5001/"},
        {"an IPv6 address with an IPv4 end", "https://[::ffff:192.0.2.7]/"},
        {"an internationalised name in ASCII", "https://xn--bcher-kva.example/"},
        {"capital letters", "https://NAS2.Local/Entry.CGI"},
        {"a query", "https://nas2/entry.cgi?relay_nd=3"},
        {"an empty query", "https://nas2/entry.cgi?"},
        {"a question mark in a query", "https://nas2/?a=?"},
        {"an escaped byte", "https://nas2/a%20b%C3%a4"},
        {"every other sign", "https://nas2/-._~!$&'()*+,;=:@/?/?"},
        {"the greatest length", "https://a/" + std::string(host::kMaxUrlBytes - 10, 'x')},
        {"the longest label", "https://" + std::string(63, 'a') + "/"},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(host::IsNodeUrl(row.url)) << row.name;
    }
}

TEST(NodeUrl, HasNothingElse) {
    const Row rows[] = {
        {"nothing", ""},
        {"no scheme", "nas2/entry.cgi"},
        {"no scheme, two strokes", "//nas2/entry.cgi"},
        {"a scheme alone", "https://"},
        {"plain HTTP", "http://nas2/entry.cgi"},
        {"another scheme", "ftp://nas2/entry.cgi"},
        {"a file", "file:///etc/passwd"},
        {"a scheme in capitals", "HTTPS://nas2/"},
        {"one stroke", "https:/nas2/"},
        {"a blank before", " https://nas2/"},
        {"no host", "https:///entry.cgi"},
        {"a port without a host", "https://:5001/"},
        {"no path", "https://nas2"},
        {"no path but a port", "https://nas2:5001"},
        {"no path but a query", "https://nas2?a=b"},
        {"a backslash for the path", "https://nas2\\entry.cgi/"},
        {"a user", "https://anna@nas2/"},
        {"a user and a password", "https://anna:secret@nas2/"},
        {"an empty user", "https://@nas2/"},
        {"a host behind a user's", "https://nas2@evil.example/"},
        {"a fragment", "https://nas2/entry.cgi#top"},
        {"an empty fragment", "https://nas2/entry.cgi#"},
        {"a fragment for the path", "https://nas2#/"},
        {"an empty port", "https://nas2:/"},
        {"port 0", "https://nas2:0/"},
        {"a port with a zero before", "https://nas2:05001/"},
        {"a port too many", "https://nas2:65536/"},
        {"a port of many digits", "https://nas2:99999999999999999999/"},
        {"a port with a sign", "https://nas2:+1/"},
        {"a port of letters", "https://nas2:https/"},
        {"two ports", "https://nas2:1:2/"},
        {"an empty label", "https://nas2..local/"},
        {"a dot before", "https://.local/"},
        {"a dot behind", "https://nas2.local./"},
        {"an underline", "https://nas_2/"},
        {"a hyphen before", "https://-nas2/"},
        {"a hyphen behind", "https://nas2-/"},
        {"a long label", "https://" + std::string(64, 'a') + "/"},
        {"a name not in ASCII",
         "https://b\xC3\xBC"
         "cher.example/"},
        {"a name with an escape", "https://nas%32/"},
        {"a short address", "https://10.1/"},
        {"a number", "https://2130706433/"},
        {"an octal address", "https://0177.0.0.1/"},
        {"an address with five parts", "https://1.2.3.4.5/"},
        {"an IPv6 address without brackets", "https://::1/"},
        {"an IPv4 address in brackets", "https://[192.0.2.7]/"},
        {"a name in brackets", "https://[nas2]/"},
        {"empty brackets", "https://[]/"},
        {"an open bracket", "https://[::1/"},
        {"a closed bracket", "https://::1]/"},
        {"something before the brackets", "https://a[::1]/"},
        {"something behind the brackets", "https://[::1]a/"},
        {"brackets twice", "https://[::1][::1]/"},
        {"a zone", "https://[fe80::1%25eth0]/"},
        {"a zone as it stands", "https://[fe80::1%eth0]/"},
        {"a blank in the path", "https://nas2/a b"},
        {"a line end in the path", "https://nas2/a\nb"},
        {"a carriage return in the path", "https://nas2/a\rb"},
        {"a line end behind", "https://nas2/\n"},
        {"a tabulator", "https://nas2/\t"},
        {"DEL", "https://nas2/\x7f"},
        {"NUL in the path", std::string("https://nas2/\0", 14)},
        {"NUL in the host", std::string("https://nas\0.evil/", 18)},
        {"a path not in ASCII", "https://nas2/\xC3\xA4"},
        {"quotes", "https://nas2/\""},
        {"a backslash", "https://nas2/a\\b"},
        {"an angle bracket", "https://nas2/<"},
        {"a brace", "https://nas2/{a}"},
        {"a bracket in the path", "https://nas2/[1]"},
        {"a bar", "https://nas2/|"},
        {"an escape cut off", "https://nas2/%"},
        {"half an escape", "https://nas2/%2"},
        {"an escape of no digits", "https://nas2/%zz"},
        {"a byte too long", "https://a/" + std::string(host::kMaxUrlBytes - 9, 'x')},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(host::IsNodeUrl(row.url)) << row.name;
    }
}

}  // namespace
