#pragma once
// The record layouts of the seven data files, the program's own tables and
// the three alias buffers: fields, memos, blobs and keys, in the order the
// store registers them.

#include <initializer_list>
#include <vector>

namespace trelvane {

enum class FieldType {
    Long,    // 32-bit signed integer
    Date,    // day number, 0 = no date (see data/datetime.h)
    Time,    // hundredths of a second since midnight plus 1, 0 = no time
    String,  // exactly `width` characters, padded with blanks
    CString, // at most width - 1 characters
    Memo,    // at most `width` characters, stored beside the record
    Blob,    // any bytes, stored beside the record
};

// Fields held as numbers and as texts (the rest are blobs).
constexpr bool isNumber(FieldType type)
{
    return type == FieldType::Long || type == FieldType::Date || type == FieldType::Time;
}
constexpr bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::CString || type == FieldType::Memo;
}

struct FieldDef {
    const char *name;   // as the layout spells it: "TITLE", "ID_PERSON"
    FieldType type;
    int width;          // characters for texts and memos; 0 otherwise
};

struct KeyDef {
    const char *name;        // "ID_Persons_Key": the index name inside the file
    const char *description; // "Per:ID_Persons_Key": the text messages show
    std::vector<int> fields; // components, in order
    bool unique = false;
    bool noCase = false;     // text components compare by Unicode case folding
    bool primary = false;
    bool autoNumber = false; // the (single, LONG) component is numbered automatically
};

struct TableDef {
    const char *label;       // "Persons", "Pics_Information": given to the layout upgrade
    const char *prefix;      // "PER", "A_PER"
    const char *fileName;    // "Persons.tps", "Pic_Inf.tps": the file in the working directory
    const char *messageName; // %File in messages: "Persons", "Pic_Inf.tps"
    const char *sqlTable;    // name of the table inside the file
    std::vector<FieldDef> fields;
    std::vector<KeyDef> keys;
    const TableDef *base = nullptr; // for an alias: the table whose file it reads

    const TableDef &table() const { return base ? *base : *this; }
    bool isAlias() const { return base != nullptr; }
    int autoNumberKey() const;  // index of the auto-number key, -1 when none
    int fieldIndex(const char *name) const; // -1 when unknown
};

enum class TableId {
    Persons,
    Pictures,
    Information,
    PicsInformation,
    Events,
    Relationships,
    Pins,
    PictureText, // the program's own: text recognised in pictures
    PictureMetadata, // the program's own: what a picture's file says of itself
    PictureHashes, // the program's own: the SHA-256 of every stored picture
    PinRegions, // the program's own: where on its picture a pin's person is
    AliasRelationships,
    AliasPersons,
    AliasPictures,
};
inline constexpr int TableCount = 14; // tables and aliases

const TableDef &tableDef(TableId id);

// Field and key numbers of each layout. An alias uses the numbers of its table.
namespace Per {
enum Field { ID_PERSON, TITLE };
enum Key { ID_Persons_Key, Person_Title_Key };
}
namespace Pic {
enum Field { ID_PERSON, ID_PICTURE, TYPE_OF_FILE, PATH, BLOB, BLOB_TN };
enum Key { ID_Picture_Key, ID_Person_Key };
}
namespace Inf {
enum Field { ID_INFORMATION, ID_PERSON, INFORMATION };
enum Key { ID_Information_Key, ID_Person_Key };
}
namespace PicInf {
enum Field { ID_PICTURE, ID_INFORMATION, TITLE, INFORMATION };
enum Key { ID_Picture_Key, ID_Information_Key };
}
namespace Eve {
enum Field { ID_PERSON, DATE, TIME, KIND, DESCRIPTION };
enum Key { Events_ID_Person_Key };
}
namespace Rel {
enum Field { ID_PERSON, ID_RELATED, ID_RELATIONSHIP, KIND, PARENT, CHILD, TITLE, TITLE_PARENT };
enum Key { ID_Related_Key, Kind_Key, ID_Person_Key, ID_Relationship_Key };
}
namespace Pin {
enum Field { ID_PERSON, PIN_ID, ID_PICTURE };
enum Key { ID_Person_Key, ID_PIN_Key };
}
// The text recognised in a picture, one row per picture once it was read:
// STATUS 0 recognised (TEXT may be empty: no text found), 1 failed, 2 took
// too long; CONFIDENCE the engine's mean word confidence (0 to 100); WORDS
// one line "x y w h word" per word, in picture pixels.
namespace PicTxt {
enum Field { ID_PICTURE, STATUS, CONFIDENCE, LANGUAGE, TEXT, WORDS };
enum Key { ID_Picture_Key };
enum Status { Recognised = 0, Failed = 1, TimedOut = 2 };
}

// FOUND: 1 when the picture's file held metadata, 0 when it held none or
// none that could be read (the row still records that it was read). TAKEN:
// "YYYY-MM-DD HH:MM:SS" as the camera wrote it, blank when unknown.
// LATITUDE/LONGITUDE: decimal degrees as text ("48.858222"), both blank
// when the picture has no position. ORIENTATION: 1..8 as EXIF numbers it,
// 0 when unknown. WIDTH/HEIGHT: the original's pixel size, 0 when unknown.
namespace Meta {
enum Field { ID_PICTURE, FOUND, TAKEN, MAKE, MODEL, LATITUDE, LONGITUDE, ORIENTATION, WIDTH, HEIGHT };
enum Key { ID_Picture_Key };
}

// The SHA-256 of a picture's stored bytes, as lower-case hex.
namespace PicHash {
enum Field { ID_PICTURE, SHA256 };
enum Key { ID_Picture_Key };
}

// A pin's rectangle on its picture, in millionths of the picture's width and
// height from its top-left corner (as stored, before any turn in the viewer):
// whole numbers, so a region reads back exactly as written. At most one per pin.
namespace PinReg {
enum Field { PIN_ID, ID_PICTURE, X, Y, WIDTH, HEIGHT };
enum Key { ID_PIN_Key, ID_Picture_Key };
inline constexpr int Scale = 1000000;
}

} // namespace trelvane
