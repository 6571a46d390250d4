#pragma once
// Media files for playback tests, made at test time: a test pattern with a
// tone for the video kinds, a tone for the sound kinds. And a sound set-up
// that sends the player's sound to a null device.

#include <QSize>
#include <QString>

namespace trelvane::test {

// Writes `seconds` of media to `path`; the kind follows the extension
// (.mkv .mp4 .avi .mpg: video of `size` with sound; .mp3 .au: sound).
// Returns false when the tool failed or did not finish within a minute.
bool makeMedia(const QString &path, int seconds, QSize size = QSize(160, 120));

// Points HOME at `home` and writes there an ALSA configuration whose
// default device swallows all sound. Call before the media engine starts.
bool useNullSound(const QString &home);

} // namespace trelvane::test
