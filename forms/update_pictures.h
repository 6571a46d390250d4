#pragma once
// The picture form: inserts, changes, views or deletes one Pictures record
// holding a picture. Request from ctx.request (the Pictures buffer cleared
// with the person's identifier for insert, positioned for the others);
// response in ctx.response and returned.
//
// ?FILETOBLOB picks an image file; its bytes go unchanged into PIC:BLOB, the
// picture is shown and its thumbnail (the whole picture on a white 570 x 320
// canvas, JPEG quality 95) goes into PIC:BLOB_TN. A file that is no
// decodable picture is stored all the same, without a thumbnail. The window
// takes the size of the picture shown plus its margins (at least 280 x 120
// dialog units, at most the screen). Leaving a changed record asks the
// three-way "Save Record" question.

#include <QString>

class QWidget;

namespace trelvane {

class DataContext;

namespace UpdatePictures {

int run(DataContext &ctx, QWidget *parent);

} // namespace UpdatePictures

} // namespace trelvane
