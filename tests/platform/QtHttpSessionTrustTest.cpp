#include "tests/platform/HttpSessionBench.h"

#include <QTemporaryFile>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quibel::testing {

using Code = TransportErrorCode;

namespace {

/// What this process writes to standard error while this lives.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        (void)file.open();
        dup2(file.handle(), STDERR_FILENO);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    ~StandardErrorCapture()
    {
        dup2(original, STDERR_FILENO);
        close(original);
    }

    [[nodiscard]] QByteArray text()
    {
        file.seek(0);
        return file.readAll();
    }

private:
    int original = dup(STDERR_FILENO);
    QTemporaryFile file;
};

} // namespace

/// Whom a request, and the key in it, may reach.
class QtHttpSessionTrustTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { bench.enter(); }

    void refusesWhatItMustNotSend_data();
    void refusesWhatItMustNotSend();
    void sendsCleartextToThisMachine_data();
    void sendsCleartextToThisMachine();
    void ignoresUserInformationInTheAddress();

    void followsARedirectWithinTheOrigin_data();
    void followsARedirectWithinTheOrigin();
    void keepsTheKeyFromAnotherOrigin_data();
    void keepsTheKeyFromAnotherOrigin();
    void takesARedirectToNowhereAsTheAnswer_data();
    void takesARedirectToNowhereAsTheAnswer();
    void endsARedirectLoop();

    void trustsOnlyAGoodCertificate_data();
    void trustsOnlyAGoodCertificate();

private:
    HttpSessionBench bench;
};

void QtHttpSessionTrustTest::refusesWhatItMustNotSend_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("value");
    for (const auto& url : { u""_s,
                             u"quibel.invalid/path"_s,
                             u"//quibel.invalid"_s,
                             u"https:"_s,
                             u"https:///path"_s,
                             u"file:///etc/hostname"_s,
                             u"ftp://127.0.0.1/"_s,
                             u"data:,x"_s,
                             u"qrc:/x"_s,
                             u"http://quibel.invalid/"_s,
                             u"http://192.0.2.1/"_s,
                             u"http://name:word@192.0.2.1/"_s,
                             u"http://localhost.invalid/"_s,
                             u"http://service.localhost/"_s,
                             u"http://[2001:db8::1]"_s,
                             u"http://128.0.0.1"_s,
                             u"http://0.0.0.0/"_s,
                             u"HTTP://QUIBEL.INVALID/"_s })
        QTest::newRow(qPrintable(u"address '%1'"_s.arg(url))) << QUrl(url) << "Bearer " + key;

    const QUrl fine(u"http://127.0.0.1/"_s);
    const QUrl encrypted(u"https://127.0.0.1/"_s);
    for (const char control : "\r\n\t\x01\x1f\x7f"_ba)
        QTest::addRow("control character %d", control)
            << fine << "Bearer " + key + control + "X: y";
    QTest::newRow("zero byte") << fine << "Bearer " + key + "\0"_ba;
    QTest::newRow("control character, encrypted") << encrypted << "Bearer\n" + key;
}

void QtHttpSessionTrustTest::refusesWhatItMustNotSend()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, value);
    ScriptedService plain;
    ScriptedService encrypted(bench.certificates.good());
    if (url.host() == u"127.0.0.1"_s)
        url.setPort((url.scheme() == u"https"_s ? encrypted : plain).port());

    StandardErrorCapture standardError;
    HttpRequest request = get(url);
    request.headers.front().second = value;
    const HttpOutcome outcome = outcomeOf(request);
    QCOMPARE(errorOf(outcome), Code::requestRefused);
    QCOMPARE(outcome.status, std::nullopt);
    QCOMPARE(outcome.body, std::nullopt);
    QVERIFY(!tellsTheKey(outcome));
    QCOMPARE(plain.connectionCount() + encrypted.connectionCount(), 0);

    const QByteArray lines = standardError.text();
    QCOMPARE(lines.count('\n'), 1);
    QVERIFY(lines.endsWith('\n'));
    QVERIFY(lines.startsWith("Request not sent: "));
    QVERIFY(!lines.contains(key));
    QVERIFY(!lines.contains("word"));
}

void QtHttpSessionTrustTest::sendsCleartextToThisMachine_data()
{
    QTest::addColumn<QString>("host");
    for (const auto& host : { u"127.0.0.1"_s, u"localhost"_s, u"LocalHost"_s, u"127.1"_s })
        QTest::newRow(qPrintable(host)) << host;
}

void QtHttpSessionTrustTest::sendsCleartextToThisMachine()
{
    QFETCH(QString, host);
    ScriptedService service;
    service.answer("/", Answer::reply(200, "here"));
    QUrl url = service.url(u"/"_s);
    url.setHost(host);
    QCOMPARE(outcomeOf(get(url)).body, "here"_ba);
}

void QtHttpSessionTrustTest::ignoresUserInformationInTheAddress()
{
    ScriptedService service;
    service.answer("/", Answer::reply(401, "{}", { { "WWW-Authenticate", R"(Basic realm="x")" } }));
    HttpRequest request = get(service.url(u"/"_s));
    request.url.setUserInfo(u"name:password"_s);
    request.headers.clear();
    QCOMPARE(outcomeOf(request).status, 401);
    QCOMPARE(service.requests().size(), 1U);
    QCOMPARE(service.requests().front().header("Authorization"), std::nullopt);
}

void QtHttpSessionTrustTest::followsARedirectWithinTheOrigin_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("expectedMethod");
    for (const int status : { 301, 302, 303, 307, 308 }) {
        QTest::addRow("GET %d", status) << "GET"_ba << status << "GET"_ba;
        QTest::addRow("POST %d", status)
            << "POST"_ba << status << (status < 307 ? "GET"_ba : "POST"_ba);
    }
}

void QtHttpSessionTrustTest::followsARedirectWithinTheOrigin()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, expectedMethod);
    ScriptedService service(bench.certificates.good());
    service.answer("/old/a", Answer::reply(status, "gone", { { "Location", "../relative?q" } }));
    service.answer("/relative", Answer::redirect(status, service.url(u"/absolute"_s).toEncoded()));
    service.answer("/absolute", Answer::reply(200, "there"));
    HttpRequest request = method == "GET" ? get({}) : post({}, "document"_ba);
    request.url = service.url(u"/old/a"_s);

    const HttpOutcome outcome = outcomeOf(request);
    QCOMPARE(errorOf(outcome), std::nullopt);
    QCOMPARE(outcome.status, 200);
    QCOMPARE(outcome.body, "there"_ba);
    QCOMPARE(service.requests().size(), 3U);
    const ReceivedRequest& last = service.requests().back();
    QCOMPARE(last.method, expectedMethod);
    QCOMPARE(last.header("Authorization"), "Bearer " + key);
    QCOMPARE(last.body, expectedMethod == "POST" ? "document"_ba : ""_ba);
    QCOMPARE(last.header("Content-Type").has_value(), expectedMethod == "POST");
}

void QtHttpSessionTrustTest::keepsTheKeyFromAnotherOrigin_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("method");
    for (const int status : { 301, 302, 303, 307, 308 })
        for (const char* method : { "GET", "POST" })
            QTest::addRow("%s %d", method, status) << status << QByteArray(method);
}

void QtHttpSessionTrustTest::keepsTheKeyFromAnotherOrigin()
{
    QFETCH(int, status);
    QFETCH(QByteArray, method);
    ScriptedService service;
    ScriptedService anotherPort;
    QUrl anotherScheme = service.url(u"/next"_s);
    anotherScheme.setScheme(u"https"_s);
    QUrl anotherHost = service.url(u"/next"_s);
    anotherHost.setHost(u"localhost"_s);
    QUrl withoutScheme = anotherPort.url(u"/next"_s);
    withoutScheme.setScheme({});

    for (const QUrl& target : { anotherPort.url(u"/next"_s),
                                anotherScheme,
                                anotherHost,
                                withoutScheme,
                                QUrl(u"file:///etc/hostname"_s) }) {
        service.answer("/", Answer::reply(status, "moved", { { "Location", target.toEncoded() } }));
        HttpRequest request = method == "GET" ? get({}) : post({});
        request.url = service.url(u"/"_s);
        const HttpOutcome outcome = outcomeOf(request);
        QCOMPARE(errorOf(outcome), std::nullopt);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.body, "moved"_ba);
    }
    QCOMPARE(service.connectionCount(), 5);
    QCOMPARE(anotherPort.connectionCount(), 0);
}

void QtHttpSessionTrustTest::takesARedirectToNowhereAsTheAnswer_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::newRow("no target") << Answer::reply(302, "x");
    QTest::newRow("empty target") << Answer::reply(302, "x", { { "Location", "" } });
    QTest::newRow("no address") << Answer::reply(302, "x", { { "Location", "http://[" } });
    QTest::newRow("several choices") << Answer::reply(300, "x", { { "Location", "/next" } });
    QTest::newRow("a target, but no redirect") << Answer::reply(201, "x", { { "Location", "/b" } });
}

void QtHttpSessionTrustTest::takesARedirectToNowhereAsTheAnswer()
{
    QFETCH(Answer, answer);
    ScriptedService service;
    service.answer("/", answer);
    const HttpOutcome outcome = outcomeOf(get(service.url(u"/"_s)));
    QCOMPARE(errorOf(outcome), std::nullopt);
    QCOMPARE(outcome.body, "x"_ba);
    QCOMPARE(service.requests().size(), 1U);
}

void QtHttpSessionTrustTest::endsARedirectLoop()
{
    ScriptedService service;
    service.answer("/", Answer::redirect(302, "/"));
    const HttpOutcome outcome = outcomeOf(get(service.url(u"/"_s)));
    QCOMPARE(errorOf(outcome), Code::other);
    QCOMPARE(outcome.status, 302);
    QCOMPARE(service.requests().size(), 17U);
}

void QtHttpSessionTrustTest::trustsOnlyAGoodCertificate_data()
{
    QTest::addColumn<QSslConfiguration>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trusted");
    const auto address = u"127.0.0.1"_s;
    QTest::newRow("good") << bench.certificates.good() << address << true;
    QTest::newRow("good, by name") << bench.certificates.good() << u"localhost"_s << true;
    QTest::newRow("for another host") << bench.certificates.wrongHost() << address << false;
    QTest::newRow("expired") << bench.certificates.expired() << address << false;
    QTest::newRow("self-signed") << bench.certificates.selfSigned() << address << false;
}

void QtHttpSessionTrustTest::trustsOnlyAGoodCertificate()
{
    QFETCH(QSslConfiguration, tls);
    QFETCH(QString, host);
    QFETCH(bool, trusted);
    ScriptedService service(tls);
    service.answer("/", Answer::reply(200, "hello"));
    QUrl url = service.url(u"/"_s);
    url.setHost(host);
    for (const auto& request : { get(url), post(url) }) {
        const HttpOutcome outcome = outcomeOf(request);
        QCOMPARE(errorOf(outcome),
                 trusted ? std::nullopt : std::optional(Code::secureConnectionFailed));
        QCOMPARE(outcome.status, trusted ? std::optional(200) : std::nullopt);
        QVERIFY(!tellsTheKey(outcome));
        QCOMPARE(outcome.certificateExpiry,
                 trusted ? std::optional(tls.localCertificateChain().constFirst().expiryDate())
                         : std::nullopt);
    }
    QCOMPARE(service.requests().size(), trusted ? 2U : 0U);
}

} // namespace quibel::testing

QTEST_GUILESS_MAIN(quibel::testing::QtHttpSessionTrustTest)

#include "QtHttpSessionTrustTest.moc"
