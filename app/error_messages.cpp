// The error message boxes: the text of each error code, fatal or as a warning.
#include <string>

#include "app/game_app.h"

namespace {

// Turns a failure code into a Japanese message box and hands the same code back, so that a caller
// can report and return in one statement. A fatal report adds the closing notice, shows an error
// icon and then closes the main window if there is one. It also sets a flag that silences later
// reports, while a warning leaves the flag alone.
constexpr char kClosingText[] = "\n\nオルバンティド３を終了します。";

// HRESULT is signed, so the code is cast to unsigned to match the labels, which all have the top
// bit set.
const char* ErrorText(HRESULT code) {
  switch (static_cast<std::uint32_t>(code)) {
    case 0x80070002u:
    case 0x8200000Bu:
      return "必要なメディアの読み込みに失敗しました。\nメディアが正しくセットされているか確認して"
             "ください";
    case 0x8007000Eu:
      return "メモリが不足しています。";
    case 0x82000001u:
      return "Ｄｉｒｅｃｔ３Ｄを起動できませんでした。ＤｉｒｅｃｔＸ\nの最新のバージョンが正しくイ"
             "ンストールされている\nか"
             "確認してください。";
    case 0x82000003u:
      return "互換性のあるＤｉｒｅｃｔ３Ｄデバイスが見つかりませんでした。\nビデオ "
             "デバイスが正しくインストールされているか確認\nしてください。";
    case 0x82000004u:
      return "現在のデスクトップ画面設定では、オルバンティド３を\n実行できません。\nデスクトップ設"
             "定で表示モードを１６ビット"
             "または３２ビット\nに設定し、ゲームを再起動してください。";
    case 0x82000005u:
      return "Ｄｉｒｅｃｔ３Ｄ用のハードウェア アクセラレータが見つかりませんでした。";
    case 0x82000006u:
      return "お客様のＤｉｒｅｃｔ３Ｄハードウェア "
             "アクセラレータでは、\nオルバンティド３が必要とされている機能に対応して\nい"
             "ません。";
    case 0x82000007u:
      return "お客様のＤｉｒｅｃｔ３Ｄハードウェア "
             "アクセラレータは、\nウインドウに描画することができません。\nビデオ "
             "デバイスが動作環境を満たしているか確認\nしてください。\n";
    case 0x82000008u:
      return "お客様のＤｉｒｅｃｔ３Ｄハードウェア "
             "アクセラレータは、\n現在のデスクトップ表示設定ではウインドウに\n描画でき"
             "ません。\nビデオ デバイスが動作環境を満たしているか確認\nしてください。\n";
    case 0x82000009u:
      return "お客様のＤｉｒｅｃｔ３Ｄハードウェア "
             "アクセラレータは、\n現在のデスクトップ表示設定ではオルバンティド３が\n必"
             "要とされている機能に対応していません。\nビデオ "
             "デバイスが動作環境を満たしているか確認\nしてください。\n";
    case 0x8200000Au:
      return "Ｄｉｒｅｃｔ３Ｄオブジェクトの初期化に失敗しました。\nビデオ "
             "デバイスが正しくインストールされているか確認\nしてください。";
    case 0x8200000Cu:
      return "Ｄｉｒｅｃｔ３Ｄデバイスの初期化に失敗しました。\nビデオ "
             "デバイスが正しくインストールされているか確認\nしてくだ"
             "さい。";
    case 0x8200000Du:
      return "警告：何も描画されない恐れがあります。\nお客様のパソコンには、機能制限付きのグラフィ"
             "ック\nデバイスがインストール"
             "されています。\n";
    case 0x8876017Cu:
      return "ビデオメモリが不足しています。";
    // Codes without a text of their own end here, such as the E_FAIL that OneTimeSceneInit returns
    // when a shader set cannot be made.
    default:
      return "アプリケーション エラーです。\nビデオ ドライバを更新してください。";
  }
}

}  // namespace

HRESULT GameApp::ShowErrorMessage(HRESULT code, int kind) {
  // After a fatal message, the failures that follow from it while the game closes stay silent.
  if (fatalShown) return code;
  std::string text = ErrorText(code);
  if (kind == 1) {
    // Set before the box opens: MessageBox runs a message loop, and an error raised from inside it
    // would otherwise open a second box.
    fatalShown = true;
    text += kClosingText;
    // The box has no owner window, since a failure such as missing Direct3D comes before the
    // window exists.
    MessageBox(nullptr, text.c_str(), m_strWindowTitle, MB_ICONERROR);
    // wParam 1: no close question after a fatal error.
    if (m_hWnd) SendMessage(m_hWnd, WM_CLOSE, 1, 0);
  } else {
    MessageBox(nullptr, text.c_str(), m_strWindowTitle, MB_ICONWARNING);
  }
  return code;
}
