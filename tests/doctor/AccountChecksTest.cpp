#include "account/ServiceAddress.h"
#include "doctor/AccountChecks.h"
#include "platform/DesktopFacts.h"
#include "tests/fakes/FakeHttpSession.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace quibel {

class AccountChecksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judgesTheSecretService_data()
    {
        using Store = SecretStoreState;
        using Bus = SessionBusFacts::State;
        QTest::addColumn<SecretFacts>("secrets");
        QTest::addColumn<Bus>("bus");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("advice");
        QTest::newRow("stored") << SecretFacts { .store = Store::unlocked, .keyIsStored = true }
                                << Bus::answers << Verdict::fine << u"present"_s
                                << u"present, the key is stored"_s << QString();
        QTest::newRow("no key") << SecretFacts { .store = Store::unlocked } << Bus::answers
                                << Verdict::failure << u"present"_s
                                << u"present, no key is stored"_s << u"--connect-account"_s;
        QTest::newRow("key in the environment only")
            << SecretFacts { .store = Store::unlocked, .keyIsInEnvironment = true } << Bus::answers
            << Verdict::failure << u"present"_s
            << u"present, no key is stored; QUIBEL_API_KEY serves for the list of projects only"_s
            << u"--connect-account"_s;
        QTest::newRow("locked") << SecretFacts { .store = Store::locked } << Bus::answers
                                << Verdict::failure << u"locked"_s
                                << u"present, but locked, so no key can be read"_s
                                << u"unlocked at login"_s;
        QTest::newRow("the key in another key ring than the locked one")
            << SecretFacts { .store = Store::locked, .keyIsStored = true } << Bus::answers
            << Verdict::fine << u"locked"_s << u"present, the key is stored"_s << QString();
        QTest::newRow("no key ring")
            << SecretFacts { .store = Store::unmade } << Bus::answers << Verdict::failure
            << u"withoutKeyRing"_s << u"present, but it has no key ring yet"_s << u"seahorse"_s;
        QTest::newRow("absent") << SecretFacts {} << Bus::answers << Verdict::failure << u"absent"_s
                                << u"there is none that answers"_s << u"gnome-keyring"_s;
        QTest::newRow("no bus") << SecretFacts {} << Bus::absent << Verdict::failure << u"absent"_s
                                << u"out of reach, there is no session bus"_s
                                << u"dbus-run-session"_s;
        QTest::newRow("silent bus")
            << SecretFacts {} << Bus::silent << Verdict::failure << u"absent"_s
            << u"out of reach, the session bus does not answer"_s << u"dbus-run-session"_s;
    }

    void judgesTheSecretService()
    {
        QFETCH(const SecretFacts, secrets);
        QFETCH(const SessionBusFacts::State, bus);
        QFETCH(const Verdict, verdict);
        QFETCH(const QString, state);
        QFETCH(const QString, text);
        QFETCH(const QString, advice);
        const Finding finding = judgeSecrets(secrets, { .state = bus });
        QCOMPARE(finding.verdict, verdict);
        QCOMPARE(finding.text, text);
        QCOMPARE(finding.advice.isEmpty(), advice.isEmpty());
        QVERIFY(finding.advice.contains(advice));
        const QJsonObject details { { u"state"_s, state },
                                    { u"keyStored"_s, secrets.keyIsStored },
                                    { u"keyInEnvironment"_s, secrets.keyIsInEnvironment } };
        QCOMPARE(finding.details, details);
    }

    void judgesTheAnswer_data()
    {
        using Code = TransportErrorCode;
        QTest::addColumn<HttpOutcome>("outcome");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("certificate");
        const auto success = FakeHttpSession::success;
        const std::optional<QString> key = u"sk_1"_s;
        const std::optional<QString> none;
        const auto fine = Verdict::fine;
        const auto bad = Verdict::failure;
        const auto valid = u"valid"_s;
        QTest::newRow("accepted") << success(
            200, R"([{"id":"p1","name":"Atlas"},{"id":"p2","name":"Beacon"}])")
                                  << key << fine << u"reachable, the key is accepted, 2 projects"_s
                                  << valid;
        QTest::newRow("one project")
            << success(200, R"([{"id":"p1","name":"Atlas"}])") << key << fine
            << u"reachable, the key is accepted, 1 project"_s << valid;
        QTest::newRow("no key") << success(401, {}) << none << fine
                                << u"reachable (status 401 without a key)"_s << valid;
        QTest::newRow("no key, and let in") << success(200, "[]") << none << fine
                                            << u"reachable (status 200 without a key)"_s << valid;
        QTest::newRow("no key, and forbidden")
            << success(403, {}) << none << fine << u"reachable (status 403 without a key)"_s
            << valid;
        QTest::newRow("no key, and nothing there")
            << success(404, {}) << none << Verdict::warning
            << u"reachable (status 404 without a key)"_s << valid;
        QTest::newRow("no key, and elsewhere")
            << success(302, {}) << none << Verdict::warning
            << u"reachable (status 302 without a key)"_s << valid;
        QTest::newRow("rejected") << success(401, {}) << key << bad
                                  << u"reachable, but it rejects the key (status 401)"_s << valid;
        QTest::newRow("broken") << success(503, {}) << key << bad
                                << u"reachable, but it answers with status 503"_s << valid;
        QTest::newRow("something else")
            << success(200, "<html>") << key << bad
            << u"something answers (status 200), but not with a list of projects"_s << valid;
        QTest::newRow("down") << failure(Code::cannotConnectToHost, u"Connection refused"_s) << key
                              << bad << u"not reachable: Connection refused"_s << u"unknown"_s;
        QTest::newRow("certificate")
            << failure(Code::secureConnectionFailed, u"The certificate has expired"_s) << key << bad
            << u"its certificate is not accepted: The certificate has expired"_s << u"invalid"_s;
        QTest::newRow("refused") << failure(Code::requestRefused, u"in the clear"_s) << key << bad
                                 << u"nothing is sent there: in the clear"_s << u"unknown"_s;
        HttpOutcome cut = failure(Code::networkConnectionLost, u"Connection closed"_s);
        cut.status = 200;
        QTest::newRow("broken off")
            << cut << key << bad << u"not reachable: Connection closed"_s << valid;
        cut.status = 401;
        QTest::newRow("rejected and broken off")
            << cut << key << bad << u"reachable, but it rejects the key (status 401)"_s << valid;
    }

    void judgesTheAnswer()
    {
        QFETCH(const HttpOutcome, outcome);
        QFETCH(const std::optional<QString>, key);
        QFETCH(const Verdict, verdict);
        QFETCH(const QString, text);
        QFETCH(const QString, certificate);
        const Finding finding = judgeService(address(), outcome, key, noon());
        QCOMPARE(finding.verdict, verdict);
        QCOMPARE(finding.text,
                 u"https://a.test/b (from the preference quibel.apiBaseURL): "_s + text);
        QCOMPARE(finding.advice.isEmpty(), verdict == Verdict::fine);
        QCOMPARE(finding.details.value(u"certificate"_s).toString(), certificate);
        QCOMPARE(finding.details.value(u"reachable"_s).toBool(), outcome.status.has_value());
        QCOMPARE(finding.details.value(u"status"_s).toInt(), outcome.status.value_or(0));
    }

    void tellsWhyNothingIsSent_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("advice");
        QTest::newRow("the address") << u"sk_é"_s << u"Use an https address"_s;
        QTest::newRow("a line break in the key") << u"sk_1\n"_s << u"Paste the key anew"_s;
        QTest::newRow("a delete character in the key")
            << u"sk_\u007f1"_s << u"Paste the key anew"_s;
    }

    void tellsWhyNothingIsSent()
    {
        QFETCH(const QString, key);
        QFETCH(const QString, advice);
        const HttpOutcome refused = failure(TransportErrorCode::requestRefused, u"so it is"_s);
        const Finding finding = judgeService(address(), refused, key, noon());
        QCOMPARE(finding.verdict, Verdict::failure);
        QVERIFY2(finding.advice.startsWith(advice), qPrintable(finding.advice));
        QVERIFY(!finding.text.contains(u"sk_"_s));
    }

    void saysWhereTheAddressCameFrom_data()
    {
        using Source = ServiceAddress::Source;
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("advice");
        QTest::newRow("preference") << Source::preference << u"quibel.apiBaseURL"_s
                                    << u"preference"_s << u"See that the address is right"_s;
        QTest::newRow("environment") << Source::environment << u"QUIBEL_API_BASE_URL"_s
                                     << u"environment"_s << u"See that the address is right"_s;
        QTest::newRow("built in") << Source::builtIn << u"(built in)"_s << u"builtIn"_s
                                  << u"Set the preference"_s;
    }

    void saysWhereTheAddressCameFrom()
    {
        QFETCH(const ServiceAddress::Source, source);
        QFETCH(const QString, said);
        QFETCH(const QString, name);
        QFETCH(const QString, advice);
        const HttpOutcome down = failure(TransportErrorCode::cannotFindHost, {});
        const Finding finding = judgeService(
            { .url = QUrl(u"https://a.test"_s), .source = source }, down, u"sk_1"_s, noon());
        QVERIFY(finding.text.contains(said));
        QVERIFY(finding.advice.contains(advice));
        QCOMPARE(finding.details.value(u"source"_s).toString(), name);
        QCOMPARE(finding.details.value(u"baseURL"_s).toString(), u"https://a.test"_s);
    }

    void tellsHowLongTheCertificateIsValid_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("long") << 90 << Verdict::fine;
        QTest::newRow("a week") << 7 << Verdict::fine;
        QTest::newRow("soon over") << 6 << Verdict::warning;
    }

    void tellsHowLongTheCertificateIsValid()
    {
        QFETCH(const int, days);
        QFETCH(const Verdict, verdict);
        HttpOutcome outcome = FakeHttpSession::success(200, "[]");
        outcome.certificateExpiry = noon().addDays(days).addSecs(60);
        const Finding finding = judgeService(address(), outcome, u"sk_1"_s, noon());
        QCOMPARE(finding.verdict, verdict);
        QVERIFY(finding.text.endsWith(u"certificate valid for %1 more days"_s.arg(days)));
        QCOMPARE(finding.details.value(u"certificateDaysLeft"_s).toInt(), days);
        QCOMPARE(finding.advice.isEmpty(), verdict == Verdict::fine);
    }

    void hasNoCertificateToTellOfWithoutTls()
    {
        const Finding finding = judgeService({ .url = QUrl(u"http://127.0.0.1:1"_s) },
                                             FakeHttpSession::success(200, "[]"),
                                             u"sk_1"_s,
                                             noon());
        QCOMPARE(finding.details.value(u"certificate"_s).toString(), u"none"_s);
        QVERIFY(finding.details.value(u"certificateDaysLeft"_s).isNull());
    }

    void showsNoSecretOfTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("user and password") << u"https://ada:hush@a.test"_s;
        QTest::newRow("user that is a token") << u"https://hush@a.test"_s;
        QTest::newRow("query") << u"https://a.test?token=hush"_s;
        QTest::newRow("fragment") << u"https://a.test#hush"_s;
    }

    void showsNoSecretOfTheAddress()
    {
        QFETCH(const QString, address);
        const Finding finding = judgeService(
            { .url = QUrl(address) }, FakeHttpSession::success(200, "[]"), u"sk_1"_s, noon());
        QVERIFY(!finding.text.contains(u"hush"_s));
        QCOMPARE(finding.details.value(u"baseURL"_s).toString(), u"https://a.test"_s);
    }

    void failsWithoutAnAddress()
    {
        QCOMPARE(judgeMissingAddress().verdict, Verdict::failure);
        QVERIFY(judgeMissingAddress().advice.contains(u"quibel.apiBaseURL"_s));
    }

private:
    [[nodiscard]] static ServiceAddress address()
    {
        return { .url = QUrl(u"https://a.test/b"_s), .source = ServiceAddress::Source::preference };
    }
    [[nodiscard]] static QDateTime noon()
    {
        return { QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc() };
    }
    [[nodiscard]] static HttpOutcome failure(TransportErrorCode code, const QString& description)
    {
        return { .error = TransportError { code, description }, .status = {}, .body = {} };
    }
};

} // namespace quibel

QTEST_GUILESS_MAIN(quibel::AccountChecksTest)
#include "AccountChecksTest.moc"
