#pragma once
// The picture-annotation form: inserts, changes, views or deletes one
// Pics_Information record, a free text of up to 64,000 characters attached
// to a picture. Request from ctx.request (the Pics_Information buffer
// positioned by the caller for change, view and delete); response in
// ctx.response and returned.
//
// A new annotation belongs to Glo::currentPictureId() and carries the title
// of the dossier's current person, both taken when the form opens; the form
// does not check that the picture exists.

class QWidget;

namespace trelvane {

class DataContext;

namespace UpdatePicsInfo {

inline constexpr int TextLength = 64000;

int run(DataContext &ctx, QWidget *parent);

} // namespace UpdatePicsInfo

} // namespace trelvane
