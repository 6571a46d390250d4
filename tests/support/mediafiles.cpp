/*
 * Makes media files by running sox or ffmpeg with generated test sources, and sends sound to a
 * null ALSA device through a file in a given HOME. Each tool run goes through runTool, which turns
 * a failed start, a non-zero exit, a crash or a hang into false.
 */
#include "support/mediafiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace trelvane::test {

namespace {

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    // The tool's stderr reaches the test's output, so its reason for a failure is visible.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(program, arguments);
    if (!tool.waitForStarted(10000))
        return false;
    // A hung tool is killed after a minute and given a little longer to end, so no process
    // outlives the call.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace

bool makeMedia(const QString &path, int seconds, QSize size)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString length = QString::number(seconds);
    // sox writes a 22050 Hz mono 440 Hz sine of the given length for .au files.
    if (suffix == QLatin1String("au"))
        return runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                               QStringLiteral("-c"), QStringLiteral("1"), path, QStringLiteral("synth"),
                                               length, QStringLiteral("sine"), QStringLiteral("440")});
    QStringList args{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error")};
    // Every other suffix goes to ffmpeg, and only .mp3 gets no picture input. For 3 seconds at
    // 160x120 the video source reads "testsrc=size=160x120:rate=25:duration=3".
    const bool video = suffix != QLatin1String("mp3");
    if (video)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc=size=%1x%2:rate=25:duration=").arg(size.width()).arg(size.height()) + length;
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("sine=frequency=440:sample_rate=22050:duration=") + length;
    // The output codecs follow the suffix; an unknown suffix returns false before ffmpeg runs.
    if (suffix == QLatin1String("mkv") || suffix == QLatin1String("mp4"))
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-c:a") << QStringLiteral("aac");
    else if (suffix == QLatin1String("avi"))
        args << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-c:a")
             << QStringLiteral("libmp3lame");
    else if (suffix == QLatin1String("mpg"))
        args << QStringLiteral("-c:v") << QStringLiteral("mpeg2video") << QStringLiteral("-c:a")
             << QStringLiteral("mp2");
    else if (suffix == QLatin1String("mp3"))
        args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame");
    else
        return false;
    args << path;
    return runTool(QStringLiteral("ffmpeg"), args);
}

bool useNullSound(const QString &home)
{
    QFile config(home + QStringLiteral("/.asoundrc"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    config.write("pcm.!default { type null }\n");
    config.close();
    // HOME changes only after the file is written; a failed write leaves it as it was.
    return qputenv("HOME", QFile::encodeName(home));
}

} // namespace trelvane::test
