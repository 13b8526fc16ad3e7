// qt-clipboard-owner FILE: puts the UTF-8 text of FILE on the X11 CLIPBOARD through Qt's own
// clipboard (the xcb platform), prints "ready" once Qt owns it, and serves it until SIGTERM or
// until the display goes. Exits 64 on a usage error, 1 when the file cannot be read.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: qt-clipboard-owner FILE\n", stderr);
        return 64;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qt-clipboard-owner: cannot read %s\n", argv[1]);
        return 1;
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8(file.readAll()), QClipboard::Clipboard);
    // Qt takes the selection through its event loop; say so once it has.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        if (!QGuiApplication::clipboard()->ownsClipboard()) return;
        poll.stop();
        std::puts("ready");
        std::fflush(stdout);
    });
    poll.start(5);
    return QGuiApplication::exec();
}
