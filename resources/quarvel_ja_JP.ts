<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Body</name>
    <message>
        <source>Can't open Modes File [%1].</source>
        <translation>モード定義ファイル[%1]が読めません。</translation>
    </message>
    <message>
        <source>Capture
%1</source>
        <translation>現在値取込
%1</translation>
    </message>
    <message>
        <source>Ch</source>
        <translation>チャンネル</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>現在値</translation>
    </message>
    <message>
        <source>Driver</source>
        <translation>ドライバ</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>グループ</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Load Mode Def</source>
        <translation>モード定義読込</translation>
    </message>
    <message>
        <source>Mode %1</source>
        <translation>モード: %1</translation>
    </message>
    <message>
        <source>Mode Change</source>
        <translation>モード変更実行</translation>
    </message>
    <message>
        <source>Quarvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Save Mode Def</source>
        <translation>モード定義保存</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>ログ表示</translation>
    </message>
    <message>
        <source>Show Stars</source>
        <translation>Stars状態表示</translation>
    </message>
    <message>
        <source>ToBe</source>
        <translation>設定(する)値</translation>
    </message>
</context>
<context>
    <name>ConnectStat</name>
    <message>
        <source>Connect</source>
        <translation>接続(する)</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>既接続</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>接続中</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断(する)</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>切断状態</translation>
    </message>
</context>
<context>
    <name>LogArea</name>
    <message>
        <source>Keep at End</source>
        <translation>最終行維持</translation>
    </message>
    <message>
        <source>Log Area</source>
        <translation>ログ表示</translation>
    </message>
    <message>
        <source>Verbose</source>
        <translation>詳細</translation>
    </message>
    <message>
        <source>Write To</source>
        <translation>書出し</translation>
    </message>
</context>
<context>
    <name>Stars</name>
    <message>
        <source>6057</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Action</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続(する)</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>切断状態</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>サーバ IP</translation>
    </message>
    <message>
        <source>Key File Name</source>
        <translation>キーファイル名</translation>
    </message>
    <message>
        <source>Name on Stares</source>
        <translation>Stars 上の呼称</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>Stars Settings</source>
        <translation>Stars 設定</translation>
    </message>
    <message>
        <source>Stars:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>localhost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pMuldrex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>pMuldrex.key</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
