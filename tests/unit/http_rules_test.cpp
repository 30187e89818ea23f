// The HTTP layer's rules, the same for both systems' clients: the redirect
// policy, what proxy resolution is told, and the cleaning of what a server
// says before it reaches a message or the journal.
#include <gtest/gtest.h>

#include <string>

#include "http/failure.h"
#include "http/redirect.h"
#include "http/url.h"
#include "text/display.h"
#include "text/journal_line.h"

namespace lumivane::http {
namespace {

std::string Refusal(const std::string& from, const std::string& to, long hops = 0) {
  const HttpSettings settings;
  try {
    RedirectChain chain("GET", from, settings);
    for (long hop = 0; hop < hops; ++hop) chain.Follow(302, from);
    return chain.Follow(302, to) ? "followed" : "not a redirect";
  } catch (const HttpError& error) {
    return error.what();
  }
}

// The method of the request that follows an answer `status` to `method`.
std::string MethodAfter(long status, const std::string& method) {
  const HttpSettings settings;
  RedirectChain chain(method, "http://h/a", settings);
  return chain.Follow(status, "http://h/b") ? chain.method() : "not followed";
}

TEST(HttpRulesTest, RedirectsNeverLeaveHttpNorStepDownFromHttps) {
  EXPECT_EQ(Refusal("https://passerelle.example/jeton?mdp=secret", "http://autre.example/x?mdp=s"),
            "Redirection refusée d'une adresse sécurisée (https) vers une adresse non sécurisée "
            "(http) : https://passerelle.example/jeton vers http://autre.example/x");
  EXPECT_EQ(Refusal("HTTPS://h.example/", "HTTP://h.example/"),
            "Redirection refusée d'une adresse sécurisée (https) vers une adresse non sécurisée "
            "(http) : https://h.example/ vers http://h.example/");
  EXPECT_EQ(Refusal("http://h.example/a", "ftp://h.example/b"),
            "Redirection refusée, seuls http et https sont admis : http://h.example/a vers "
            "ftp://h.example/b");
  EXPECT_EQ(Refusal("http://h.example/a", "https://h.example/b"), "followed");
  EXPECT_EQ(Refusal("http://h.example/a", "http://h.example/b", 9), "followed");
  EXPECT_EQ(Refusal("http://h.example/a", "http://h.example/b", 10),
            "Trop de redirections (plus de 10) : http://h.example/a");
}

TEST(HttpRulesTest, RedirectsChangeTheMethodAsBrowsersDo) {
  for (const long status : {301L, 302L, 303L}) EXPECT_EQ(MethodAfter(status, "POST"), "GET");
  for (const long status : {307L, 308L}) EXPECT_EQ(MethodAfter(status, "POST"), "POST");
  EXPECT_EQ(MethodAfter(303, "PUT"), "GET");
  EXPECT_EQ(MethodAfter(302, "PUT"), "PUT");
  EXPECT_EQ(MethodAfter(304, "GET"), "not followed");
  // Without a Location there is nothing to follow: the answer is the request's own.
  const HttpSettings settings;
  RedirectChain chain("POST", "http://h/a", settings);
  EXPECT_FALSE(chain.Follow(302, ""));
  EXPECT_EQ(chain.url(), "http://h/a");
}

TEST(HttpRulesTest, ProxyResolutionIsToldSchemeHostAndPortOnly) {
  const auto url = platform::ParseHttpUrl(
      "https://jean:secret@passerelle.example/index.php/Services/jeton?email=a&mdp=b#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(ProxyResolutionUrl(*url), "https://passerelle.example:443/");
  EXPECT_EQ(ProxyResolutionUrl(*platform::ParseHttpUrl("http://127.0.0.1:8080/x?y")),
            "http://127.0.0.1:8080/");
}

TEST(HttpRulesTest, WhatAServerSaysLosesControlBytesSecretsAndQueries) {
  EXPECT_EQ(StatusText(503, "Indisponible\x1B[2J\a\x7F", "http://h.example/x?mdp=secret"),
            "Le serveur a répondu 503 Indisponible[2J : http://h.example/x");
  EXPECT_EQ(StatusText(404, "Non trouv\xE9", "http://h.example/"),
            "Le serveur a répondu 404 Non trouv\uFFFD : http://h.example/");
  EXPECT_EQ(text::WithoutQueryStrings("voir https://jean:secret@h.example/x?jeton=1 puis"),
            "voir https://h.example/x?\u2026 puis");
  const std::string line =
      text::JournalLine("T", "abc123", std::string("a\x1B[31mb\a\x7F") + '\0' + "c\nd");
  EXPECT_EQ(line, "T abc123 a\\x1B[31mb\\x07\\x7F\\x00c d\n");
  EXPECT_EQ(text::ForMessageBox("Adresse :\n\thttp://h/\x1B\a"), "Adresse :\n\thttp://h/");
}

TEST(HttpRulesTest, TransientFailuresAreTriedAgain) {
  EXPECT_TRUE(IsTransient(Failure::kInterrupted, 0));
  EXPECT_TRUE(IsTransient(Failure::kStalled, 0));
  EXPECT_TRUE(IsTransient(Failure::kStatus, 503));
  EXPECT_FALSE(IsTransient(Failure::kStatus, 500));
  EXPECT_FALSE(IsTransient(Failure::kCertificateRefused, 0));
  EXPECT_FALSE(IsTransient(Failure::kRedirectDowngrade, 0));
}

}  // namespace
}  // namespace lumivane::http
