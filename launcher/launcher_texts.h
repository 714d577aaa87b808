// The launcher's texts (Shift-JIS at run time).
#pragma once

inline constexpr char kLauncherCaption[] = "オルバンティド３　デモ";
inline constexpr char kDirectXUnknownText[] =
    "Direct Xの不明なバージョンがインストールされています。『オルバンティド３　デモ』はDirect X "
    "9.0以上を必要としています。\n"
    "Direct Xの最新版をインストールしてください。";
inline constexpr char kDirectXAbsentText[] =
    "DirectXはインストールされていません。『オルバンティド３　デモ』はDirect X "
    "9.0以上を必要としています。\n"
    "Direct Xの最新版をインストールしてください。";
// Takes one %s, the version text. The finished message is longer than 127 bytes, so the buffer it
// is formatted into must be larger than that.
inline constexpr char kDirectXTooOldFormat[] =
    "DirectX %sがインストールされています。『オルバンティド３　デモ』はDirect X "
    "9.0以上を必要としています。\n"
    "Direct Xの最新版をインストールしてください。";
inline constexpr char kMemoryShortText[] =
    "メインメモリが動作環境を満たしていません。\n動作環境については、NETHAVENをご確認ください。";
inline constexpr char kVideoMemoryShortText[] =
    "ビデオカードが動作環境を満たしていません。\n動作環境については、NETHAVENをご確認ください。";
// Used for the vertex and the pixel shader alike, so it appears twice when both fall short.
inline constexpr char kShaderShortText[] =
    "ご使用になっているビデオカードは、本製品で必要なシェーダー機能を満たしていません。\n"
    "動作環境については、NETHAVENをご確認ください。";
inline constexpr char kContinueQuestion[] = "そのまま進みますか？";
// Also shown when a record exists but is broken or its folder lacks the program.
inline constexpr char kNotInstalledText[] =
    "『オルバンティド３　デモ』はインストールされていないか、正常にインストールされていません。\n再"
    "インストールしてください。";
