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
        <source>Preview Change</source>
        <translation>変更内容確認</translation>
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
    <message>
        <source>its grid would hold %1 cells, more than the %2 that Quarvel shows</source>
        <translation>グリッドのセル数が%1になり、Quarvelが表示できる%2を超えます</translation>
    </message>
    <message>
        <source>Loaded %1 channels and %2 modes from %3.</source>
        <translation>%3から%1チャンネル、%2モードを読み込みました。</translation>
    </message>
    <message>
        <source>1 line of %1 was not understood and was skipped: line %2</source>
        <translation>%1の1行は解釈できないため読み飛ばしました: %2行目</translation>
    </message>
    <message>
        <source>%1 lines of %2 were not understood and were skipped: lines %3</source>
        <translation>%2の%1行は解釈できないため読み飛ばしました: %3行目</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1は既に存在します。
置き換えますか?</translation>
    </message>
    <message>
        <source>Mode change abandoned.</source>
        <translation>モード変更を中止しました。</translation>
    </message>
    <message>
        <source>Mode change abandoned: no report from %1.</source>
        <translation>モード変更を中止しました: %1から報告がありません。</translation>
    </message>
    <message>
        <source>Mode change stopped: not connected to Stars.</source>
        <translation>モード変更を停止しました: Starsに接続されていません。</translation>
    </message>
    <message>
        <source>Mode change waiting for a report from %1 (%2 s).</source>
        <translation>モード変更は%1からの報告を待っています (%2 秒)。</translation>
    </message>
    <message>
        <source>Undo Last Change</source>
        <translation>直前の変更を元に戻す</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>The change journal %1 cannot be written: %2</source>
        <translation>変更記録%1に書き込めません: %2</translation>
    </message>
    <message>
        <source>Undo: the to-be cells of %1 channels hold their values from before the last change; every other to-be cell holds --.</source>
        <translation>元に戻す: %1チャンネルの設定値に直前の変更前の値を入れました。他の設定値は -- です。</translation>
    </message>
</context>
<context>
    <name>ChangePlanDialog</name>
    <message>
        <source>not read yet</source>
        <translation>未読込</translation>
    </message>
    <message>
        <source>not a number</source>
        <translation>数値ではありません</translation>
    </message>
    <message>
        <source>already there</source>
        <translation>設定値に一致</translation>
    </message>
    <message>
        <source>%1 channels in %2 batches</source>
        <translation>%1チャンネル、%2バッチ</translation>
    </message>
    <message>
        <source>Batch</source>
        <translation>バッチ</translation>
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
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>アドレス</translation>
    </message>
    <message>
        <source>Current → To-be</source>
        <translation>現在値 → 設定値</translation>
    </message>
    <message>
        <source>Not moving:</source>
        <translation>変更しないチャンネル:</translation>
    </message>
    <message>
        <source>Mode Change Plan</source>
        <translation>モード変更計画</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>ChangeStatus</name>
    <message>
        <source>Batch %1 of %2 · %3 of %4 channels sent</source>
        <translation>バッチ %1/%2 · %4チャンネル中%3チャンネル送信済</translation>
    </message>
    <message>
        <source> · waiting %1 s for %2</source>
        <translation> · %2を%1 秒待機中</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>stopped after batch %1</source>
        <translation>バッチ%1の後に停止</translation>
    </message>
    <message>
        <source>abandoned</source>
        <translation>中止</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>1 channel</source>
        <translation>1チャンネル</translation>
    </message>
    <message>
        <source>%1 channels</source>
        <translation>%1チャンネル</translation>
    </message>
    <message>
        <source>1 batch</source>
        <translation>1バッチ</translation>
    </message>
    <message>
        <source>%1 batches</source>
        <translation>%1バッチ</translation>
    </message>
    <message>
        <source>Last change: %1 in %2, %3 s, %4.</source>
        <translation>前回の変更: %1を%2で、%3 秒、%4。</translation>
    </message>
    <message>
        <source>In mode %1.</source>
        <translation>モード%1です。</translation>
    </message>
    <message>
        <source>In modes %1.</source>
        <translation>モード%1です。</translation>
    </message>
    <message>
        <source>In no mode.</source>
        <translation>どのモードでもありません。</translation>
    </message>
    <message>
        <source>In no mode (closest: %1, %2 of %3).</source>
        <translation>どのモードでもありません (最も近いのは%1、%3中%2)。</translation>
    </message>
    <message>
        <source>Not connected to Stars: the values shown are the last ones read.</source>
        <translation>Starsに接続されていません: 表示は最後に読んだ値です。</translation>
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
    <name>FileRead</name>
    <message>
        <source>not a regular file</source>
        <translation>通常のファイルではありません</translation>
    </message>
    <message>
        <source>larger than %1 MiB</source>
        <translation>%1 MiBを超えています</translation>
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
    <name>RemoteControl</name>
    <message>
        <source>%1 refused for %2: not in REMOTE_CONTROL.</source>
        <translation>%2からの%1を拒否しました: REMOTE_CONTROLにありません。</translation>
    </message>
    <message>
        <source>%1 refused for %2: a run without a window.</source>
        <translation>%2からの%1を拒否しました: ウィンドウなしの実行中です。</translation>
    </message>
    <message>
        <source>ChangeMode %1 from %2.</source>
        <translation>%2からChangeMode %1。</translation>
    </message>
    <message>
        <source>StopChange from %1.</source>
        <translation>%1からStopChange。</translation>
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
    <message>
        <source>Connection to Stars closed: a line longer than 4 MiB arrived without its end.</source>
        <translation>Starsとの接続を切断しました: 改行のないまま4 MiBを超える行が届きました。</translation>
    </message>
    <message>
        <source>Stars closed the connection after the key: the key was probably refused (KEY_ON_STARS %1).</source>
        <translation>キー送信後にStarsが接続を切断しました: キーが拒否された可能性があります (KEY_ON_STARS %1)。</translation>
    </message>
</context>
</TS>
