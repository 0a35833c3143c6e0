import QtQuick
import Merlowave

// The line icons of the subtitle views. They are the app's shared painted icons: a shape with
// a multisampled layer per icon cost the list's first frame about 100 ms under software GL, and
// the current row's action bar is made again on every sentence.
PlayerIcon {
    size: 16
    width: size
    height: size
}
