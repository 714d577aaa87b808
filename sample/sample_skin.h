// The sample's UI pictures: the skin, the 69 pictures that menus, dialogs, the help bar and
// the battle HUD draw their frames, cursors, buttons, icons, digits and the ASCII font from,
// each as its drawers read it (a picture no drawer here knows is plain mid grey, which the
// doubling texture stage turns into the drawer's own colours); the officers' portraits and the
// item icons.
#pragma once
#include "sample/sample_picture.h"

namespace sample {

Bytes UiSkinPack();
// The skin's ASCII font (its picture kSkinAsciiFont): characters 0x20..0x5F in 16 x 16 cells,
// eight a row, white with a dark outline.
Picture AsciiFontPicture();
Bytes FacePack();
// `n` plain mid-grey pictures: a set whose drawers' colours are to show as they are.
Bytes PlainPack(int n);
Bytes IconPack();

}  // namespace sample
