/*
 * Keeps one table of image file types as description/pattern pairs and renders it in two filter
 * spellings. One is the forms' pipe-separated text that FileDialogs reads; the other is the
 * toolkit dialog's ";;"-separated text. media() instead returns a fixed list for the media form,
 * already in the dialog's form.
 */
#include "platform/filefilters.h"

namespace trelvane::FileFilters {

namespace {
struct Entry {
    const char *description;
    const char *patterns; // separated by ";", blanks allowed
};

// Both renderings keep this order, so "All images" stays the first entry in each text. Its pattern
// list ends with ";", which leaves an empty part that every splitter here skips.
constexpr Entry Entries[] = {
    {"All images", "*.bmp;*.tif;*.tiff;*.fax;*.bw;*.rgb;*.rgba;*.sgi;*.cel;*.pic;*.pcx;*.pcc;*.ppm;*.pgm;*.pbm;"
                   "*.cut;*.pcd;*.tga;*.vst;*.icb;*.vda;*.win;*.gif;*.rla;*.rpf;*.rle;*.dib;*.psd;*.pdd;*.psp;"
                   "*.png;*.jpeg;*.jpg;*.jpe;*.jfif;*.eps;*.ico;*.wmf;*.emf;*.jp2;*.j2k;*.jpc;*.j2c;"},
    {"All files (*.*)", "*.*"},
    {"Alias/Wavefront images (*.rpf; *.rla)", "*.rpf; *.rla"},
    {"Autodesk images (*.cel; *.pic)", "*.cel; *.pic"},
    {"CompuServe images (*.gif)", "*.gif"},
    {"Dr. Halo images (*.cut)", "*.cut"},
    {"Encapsulated Postscript images (*.eps)", "*.eps"},
    {"JPG images (*.jpg; *.jfif; *.jpe; *.jpeg)", "*.jfif; *.jpg; *.jpe; *.jpeg"},
    {"JPEG 2000 images (*.jp2; *.j2k; *.jpc; *.j2c;)", "*.jp2; *.j2k; *.jpc; *.j2c;"},
    {"Kodak Photo-CD images (*.pcd)", "*.pcd"},
    {"Paintshop Pro images (*.psp)", "*.psp"},
    {"Photoshop images (*.psd; *.pdd)", "*.psd; *.pdd"},
    {"Portable map images (*.ppm; *.pgm; *.pbm)", "*.ppm; *.pgm; *.pbm"},
    {"Portable network graphic images (*.png)", "*.png"},
    {"SGI images (*.sgi; *.rgba; *.rgb; *.bw)", "*.sgi; *.rgba; *.rgb; *.bw"},
    {"Tagged image file format images (*.tiff; *.tif; *.fax)", "*.tiff; *.tif; *.fax"},
    {"Truevision images (*.win; *.vst; *.vda; *.tga; *.icb)", "*.win; *.vst; *.vda; *.tga; *.icb"},
    {"Windows bitmaps (*.bmp; *.rle; *.dib)", "*.bmp; *.rle; *.dib"},
    {"Windows icons (*.ico)", "*.ico"},
    {"Windows metafiles (*.wmf; *.emf)", "*.wmf; *.emf"},
    {"ZSoft Paintbrush images (*.pcx; *.pcc; *.scr)", "*.pcx; *.pcc; *.scr"},
};
} // namespace

QString pictures()
{
    QStringList parts;
    for (const Entry &e : Entries)
        parts << QString::fromLatin1(e.description) << QString::fromLatin1(e.patterns);
    // Descriptions and patterns alternate, so the text splits on "|" back into the pairs
    // FileDialogs::nameFilters expects.
    return parts.join(u'|');
}

QString picturesForDialog()
{
    QStringList entries;
    for (const Entry &e : Entries) {
        QStringList patterns;
        // Each pattern is trimmed and blank ones dropped; "*.*" becomes "*". Example: "*.rpf;
        // *.rla" renders as "Alias/Wavefront images (*.rpf; *.rla) (*.rpf *.rla)".
        for (const QString &p : QString::fromLatin1(e.patterns).split(u';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (!pattern.isEmpty())
                patterns.append(pattern == u"*.*" ? QStringLiteral("*") : pattern);
        }
        // The dialog reads the patterns from the last parentheses of an entry.
        entries.append(QString::fromLatin1(e.description) + u" (" + patterns.join(u' ') + u')');
    }
    return entries.join(QStringLiteral(";;"));
}

// Each item is already a complete "Name (patterns)" filter, unlike the pairs that pictures()
// joins.
QStringList media()
{
    // "All Files" matches every name, with or without an extension.
    return {
        QStringLiteral("All Formats (*.mkv *.mpg *.avi *.au *.mp3 *.mp4 *.flv)"),
        QStringLiteral("AVI (*.AVI)"),
        QStringLiteral("MKV (*.MKV)"),
        QStringLiteral("MPG (*.MPG)"),
        QStringLiteral("MP3 (*.MP3)"),
        QStringLiteral("All Files (*)"),
    };
}

} // namespace trelvane::FileFilters
