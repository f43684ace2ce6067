<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>Body</name>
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
        <source>Tol</source>
        <translation>許容差</translation>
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
        <source>Last Change</source>
        <translation>前回の変更</translation>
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
        <source>Only Problems</source>
        <translation>問題のみ表示</translation>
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
        <source>Use</source>
        <translation>使用</translation>
    </message>
    <message>
        <source>Capture of %1 left 1 channel as it was (not read): %2.</source>
        <translation>%1の現在値取込で1チャンネルは元の値のままです (未読込): %2。</translation>
    </message>
    <message>
        <source>Capture of %1 left %2 channels as they were (not read): %3.</source>
        <translation>%1の現在値取込で%2チャンネルは元の値のままです (未読込): %3。</translation>
    </message>
    <message>
        <source>Capture of %1 left 1 channel as it was (%2).</source>
        <translation>%1の現在値取込で1チャンネルは元の値のままです (%2)。</translation>
    </message>
    <message>
        <source>Capture of %1 left %2 channels as they were (%3).</source>
        <translation>%1の現在値取込で%2チャンネルは元の値のままです (%3)。</translation>
    </message>
    <message>
        <source>not read: %1</source>
        <translation>未読込: %1</translation>
    </message>
    <message>
        <source>not a number: %1</source>
        <translation>数値でない: %1</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1は既に存在します。
置き換えますか?</translation>
    </message>
    <message>
        <source>Undo Last Change</source>
        <translation>直前の変更を元に戻す</translation>
    </message>
    <message>
        <source>History</source>
        <translation>履歴</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>Undo unavailable: the last change could not be recorded in the journal.</source>
        <translation>元に戻せません: 直前の変更を変更記録に記録できませんでした。</translation>
    </message>
    <message>
        <source>Undo: the to-be cells of %1 channels hold their values from before the last change; every other to-be cell holds --.</source>
        <translation>元に戻す: %1チャンネルの設定値に直前の変更前の値を入れました。他の設定値は -- です。</translation>
    </message>
    <message>
        <source>Plan of mode %1 (file %2)</source>
        <translation>モード%1の計画 (ファイル %2)</translation>
    </message>
    <message>
        <source>Plan of the to-be values as typed (file %1)</source>
        <translation>入力された設定値の計画 (ファイル %1)</translation>
    </message>
    <message>
        <source>Plan of undoing the change of %1 (mode %2)</source>
        <translation>%1の変更を元に戻す計画 (モード %2)</translation>
    </message>
    <message>
        <source>Any Files (* *.*)</source>
        <translation>すべてのファイル (* *.*)</translation>
    </message>
    <message>
        <source>CSV Files (*.csv)</source>
        <translation>CSV ファイル (*.csv)</translation>
    </message>
    <message>
        <source>Load CSV File</source>
        <translation>CSV ファイル読込</translation>
    </message>
    <message>
        <source>Save CSV File</source>
        <translation>CSV ファイル保存</translation>
    </message>
    <message>
        <source>A mode change is running. Stop it after the batch it waits for, or abandon it now?</source>
        <translation>モード変更の実行中です。待機中のバッチの後に停止しますか、それとも今すぐ中止しますか?</translation>
    </message>
    <message>
        <source>Stop, then Close</source>
        <translation>停止してから閉じる</translation>
    </message>
    <message>
        <source>Abandon and Close</source>
        <translation>中止して閉じる</translation>
    </message>
    <message>
        <source>The mode definitions have unsaved changes. Save them first?</source>
        <translation>モード定義に保存されていない変更があります。先に保存しますか?</translation>
    </message>
    <message>
        <source>? / %1</source>
        <translation>? / %1</translation>
    </message>
    <message>
        <source>Compare…</source>
        <translation>比較…</translation>
    </message>
    <message>
        <source>Use as ToBe: the to-be cells of %1 channels hold their values of mode %2 that differ from the machine; every other to-be cell holds --.</source>
        <translation>設定値に使用: 装置と異なる %1 チャンネルの設定値セルにモード %2 の値を入れました。他の設定値セルは -- です。</translation>
    </message>
    <message>
        <source>Use as ToBe: the to-be cell of %1 channel holds its value of mode %2 that differs from the machine; every other to-be cell holds --.</source>
        <translation>設定値に使用: 装置と異なる %1 チャンネルの設定値セルにモード %2 の値を入れました。他の設定値セルは -- です。</translation>
    </message>
</context>
<context>
    <name>Session</name>
    <message>
        <source>Can't open Modes File [%1].</source>
        <translation>モード定義ファイル[%1]が読めません。</translation>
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
        <source>%1 is listed twice: rows %2 and %3.</source>
        <translation>%1が2回定義されています: %2行目と%3行目。</translation>
    </message>
    <message>
        <source>TOLERANCE row %1 names no channel: %2.</source>
        <translation>TOLERANCE %1行目はチャンネルを指していません: %2。</translation>
    </message>
    <message>
        <source>TOLERANCE row %1 has no usable value: %2.</source>
        <translation>TOLERANCE %1行目の値は使えません: %2。</translation>
    </message>
    <message>
        <source>%1 is listed %2 times: rows %3 and %4.</source>
        <translation>%1が%2回定義されています: %3、%4行目。</translation>
    </message>
    <message>
        <source>row %1 (%2: %3)</source>
        <translation>%1行目 (%2: %3)</translation>
    </message>
    <message>
        <source>1 mode value of %1 is not a number and is never sent: %2.</source>
        <translation>%1のモード値1個は数値でないため送信されません: %2。</translation>
    </message>
    <message>
        <source>%1 mode values of %2 are not numbers and are never sent: %3.</source>
        <translation>%2のモード値%1個は数値でないため送信されません: %3。</translation>
    </message>
    <message>
        <source>1 channel is on a node that Stars does not list: %1.</source>
        <translation>1チャンネルはStarsが一覧に示さないノードにあります: %1。</translation>
    </message>
    <message>
        <source>%1 channels are on nodes that Stars does not list: %2.</source>
        <translation>%1チャンネルはStarsが一覧に示さないノードにあります: %2。</translation>
    </message>
</context>
<context>
    <name>ChangeEngine</name>
    <message>
        <source>%1 refused %2: %3</source>
        <translation>%1 は %2 を拒否しました: %3</translation>
    </message>
    <message>
        <source>Mode change abandoned: the mode definitions were reloaded.</source>
        <translation>モード変更を中止しました: モード定義が再読込されました。</translation>
    </message>
    <message>
        <source>Mode change stopped: the connection to Stars was lost.</source>
        <translation>モード変更を停止しました: Starsとの接続が切れました。</translation>
    </message>
    <message>
        <source>Mode change stopped: the connection to Stars was lost while waiting for %1. Those devices may still be moving.</source>
        <translation>モード変更を停止しました: %1を待っている間にStarsとの接続が切れました。それらの機器はまだ動いている可能性があります。</translation>
    </message>
    <message>
        <source>The change journal %1 cannot be written: %2</source>
        <translation>変更記録%1に書き込めません: %2</translation>
    </message>
    <message>
        <source>The change journal cannot be %1: Quarvel reads it as its mode file.</source>
        <translation>変更記録を%1にはできません: Quarvelがモードファイルとして読むファイルです。</translation>
    </message>
    <message>
        <source>The change journal cannot be %1: Quarvel reads it as its configuration.</source>
        <translation>変更記録を%1にはできません: Quarvelが設定ファイルとして読むファイルです。</translation>
    </message>
    <message>
        <source>The change journal cannot be %1: Quarvel reads it as its key file.</source>
        <translation>変更記録を%1にはできません: Quarvelがキーファイルとして読むファイルです。</translation>
    </message>
    <message>
        <source>The change journal cannot be %1: Quarvel writes it as its log file.</source>
        <translation>変更記録を%1にはできません: Quarvelがログファイルとして書くファイルです。</translation>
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
        <source>Mode change refused: %1 is listed twice with different to-be values (%2).</source>
        <translation>モード変更を拒否しました: %1が異なる設定値で2回指定されています (%2)。</translation>
    </message>
    <message>
        <source>Mode change refused: %1 is listed %2 times with different to-be values (%3).</source>
        <translation>モード変更を拒否しました: %1が異なる設定値で%2回指定されています (%3)。</translation>
    </message>
    <message>
        <source>Mode change stopped: not connected to Stars.</source>
        <translation>モード変更を停止しました: Starsに接続されていません。</translation>
    </message>
    <message>
        <source>Mode change waiting for a report from %1 (%2 s).</source>
        <translation>モード変更は%1からの報告を待っています (%2 秒)。</translation>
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
        <source>not selected</source>
        <translation>未選択</translation>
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
    <message>
        <source>left alone</source>
        <translation>そのまま</translation>
    </message>
    <message>
        <source>listed twice, sent once</source>
        <translation>重複のため1回だけ送信</translation>
    </message>
    <message>
        <source>The plan changed since it was shown. Review it and press Start again.</source>
        <translation>表示後に計画が変わりました。確認してからもう一度開始を押してください。</translation>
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
    <message>
        <source>Batch %1 of %2 · %3 of %4 channel sent</source>
        <translation>バッチ %1/%2 · %4チャンネル中%3チャンネル送信済</translation>
    </message>
    <message>
        <source>not reached (1 channel)</source>
        <translation>未到達 (1チャンネル)</translation>
    </message>
    <message>
        <source>refused (%1)</source>
        <translation>拒否 (%1)</translation>
    </message>
    <message>
        <source>%1 of 1 channel</source>
        <translation>1チャンネル中%1</translation>
    </message>
    <message>
        <source>%1 of %2 channels</source>
        <translation>%2チャンネル中%1</translation>
    </message>
    <message>
        <source>%1 of 1 batch</source>
        <translation>1バッチ中%1</translation>
    </message>
    <message>
        <source>%1 of %2 batches</source>
        <translation>%2バッチ中%1</translation>
    </message>
    <message>
        <source>not reached (%1 channels)</source>
        <translation>未到達 (%1チャンネル)</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%1を%2で</translation>
    </message>
    <message>
        <source>Last change: %1, %2 s, %3.</source>
        <translation>前回の変更: %1、%2 秒、%3。</translation>
    </message>
    <message>
        <source>Mode change %1: %2, %3 s.</source>
        <translation>モード変更%1: %2、%3 秒。</translation>
    </message>
    <message>
        <source>Verifying · waiting %1 s for %2</source>
        <translation>確認中 · %2を%1 秒待機中</translation>
    </message>
    <message>
        <source>Nothing to move: every channel in use is at its to-be value.</source>
        <translation>動かすものはありません: 使用中の全チャンネルが設定値にあります。</translation>
    </message>
    <message>
        <source>not a number: %1</source>
        <translation>数値でない: %1</translation>
    </message>
    <message>
        <source>not read yet: %1</source>
        <translation>未読込: %1</translation>
    </message>
    <message>
        <source>Nothing to move: 1 channel cannot be sent (%1).</source>
        <translation>動かすものはありません: 1チャンネルは送信できません (%1)。</translation>
    </message>
    <message>
        <source>Nothing to move: %1 channels cannot be sent (%2).</source>
        <translation>動かすものはありません: %1チャンネルは送信できません (%2)。</translation>
    </message>
    <message>
        <source>Mode change not reached: %1.</source>
        <translation>モード変更は未到達です: %1。</translation>
    </message>
    <message>
        <source>%1 at %2 (to be %3)</source>
        <translation>%1は%2 (設定値 %3)</translation>
    </message>
    <message>
        <source>%1 busy</source>
        <translation>%1は動作中</translation>
    </message>
    <message>
        <source>%1 not read yet</source>
        <translation>%1は未読込</translation>
    </message>
    <message>
        <source>Stopping after batch %1</source>
        <translation>バッチ%1の後に停止中</translation>
    </message>
    <message>
        <source>To be: typed values.</source>
        <translation>設定値: 入力された値。</translation>
    </message>
    <message>
        <source>To be: %1.</source>
        <translation>設定値: %1。</translation>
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
    <name>HistoryWindow</name>
    <message>
        <source>Change History</source>
        <translation>変更履歴</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始時刻</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>モード</translation>
    </message>
    <message>
        <source>Mode File</source>
        <translation>モードファイル</translation>
    </message>
    <message>
        <source>By</source>
        <translation>実行者</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>所要時間</translation>
    </message>
    <message>
        <source>Channels Sent</source>
        <translation>送信チャンネル数</translation>
    </message>
    <message>
        <source>Batches</source>
        <translation>バッチ数</translation>
    </message>
    <message>
        <source>Per channel</source>
        <translation>チャンネルごと</translation>
    </message>
    <message>
        <source>Save Picture…</source>
        <translation>画像を保存…</translation>
    </message>
    <message>
        <source>Copy as CSV</source>
        <translation>CSVとしてコピー</translation>
    </message>
    <message>
        <source>running</source>
        <translation>実行中</translation>
    </message>
    <message>
        <source>no end recorded</source>
        <translation>終了の記録なし</translation>
    </message>
    <message>
        <source>completed</source>
        <translation>完了</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>refused</source>
        <translation>拒否</translation>
    </message>
    <message>
        <source>not reached</source>
        <translation>未到達</translation>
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
        <source>reloaded</source>
        <translation>再読込</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1: %2 → %3</source>
        <translation>%1: %2 → %3</translation>
    </message>
    <message>
        <source>(refused)</source>
        <translation>(拒否)</translation>
    </message>
    <message>
        <source>(no report)</source>
        <translation>(報告なし)</translation>
    </message>
    <message>
        <source>(not reached: %1)</source>
        <translation>(未到達: %1)</translation>
    </message>
    <message>
        <source>%1 – %2</source>
        <translation>%1 – %2</translation>
    </message>
    <message>
        <source>Verification, %1</source>
        <translation>確認、%1</translation>
    </message>
    <message>
        <source>Batch %1, %2</source>
        <translation>バッチ %1、%2</translation>
    </message>
    <message>
        <source>Verification</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Batch %1</source>
        <translation>バッチ %1</translation>
    </message>
    <message>
        <source>seconds from the start</source>
        <translation>開始からの秒数</translation>
    </message>
    <message>
        <source>no report</source>
        <translation>報告なし</translation>
    </message>
    <message>
        <source>The change journal cannot be read: %1</source>
        <translation>変更記録が読めません: %1</translation>
    </message>
    <message>
        <source>Save Picture</source>
        <translation>画像を保存</translation>
    </message>
    <message>
        <source>PNG Images (*.png)</source>
        <translation>PNG 画像 (*.png)</translation>
    </message>
    <message>
        <source>The picture cannot be written to %1.</source>
        <translation>画像を%1に書き込めません。</translation>
    </message>
    <message numerus="yes">
        <source>%n damaged lines skipped.</source>
        <translation>
            <numerusform>破損した%n行を読み飛ばしました。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HeadlessRun</name>
    <message>
        <source>No channel has the ID %1.</source>
        <translation>ID %1 のチャンネルはありません。</translation>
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
</context>
<context>
    <name>StarsClient</name>
    <message>
        <source>Connection to Stars closed: a line longer than 4 MiB arrived without its end.</source>
        <translation>Starsとの接続を切断しました: 改行のないまま4 MiBを超える行が届きました。</translation>
    </message>
    <message>
        <source>Stars closed the connection after the key: the key was probably refused (KEY_ON_STARS %1).</source>
        <translation>キー送信後にStarsが接続を切断しました: キーが拒否された可能性があります (KEY_ON_STARS %1)。</translation>
    </message>
    <message>
        <source>Stars refused the connection: %1</source>
        <translation>Starsが接続を拒否しました: %1</translation>
    </message>
    <message>
        <source>Connection to Stars lost [%1]: %2; trying again every %3 s.</source>
        <translation>Starsとの接続が切れました [%1]: %2。%3 秒ごとに再接続を試みます。</translation>
    </message>
    <message>
        <source>Can&apos;t connect to Stars [%1]: %2; trying again every %3 s.</source>
        <translation>Starsに接続できません [%1]: %2。%3 秒ごとに再接続を試みます。</translation>
    </message>
    <message>
        <source>Connected to Stars again.</source>
        <translation>Starsに再接続しました。</translation>
    </message>
</context>
<context>
    <name>ChannelTable</name>
    <message>
        <source>a group's fifth row or later, or another driver than the group's first: sent in a batch of its own</source>
        <translation>グループの5行目以降、またはグループの最初と異なるドライバ: 別のバッチで送信されます</translation>
    </message>
    <message>
        <source>matches the current value</source>
        <translation>現在値と一致</translation>
    </message>
    <message>
        <source>no tolerance of its own: the default, %1</source>
        <translation>個別の許容差なし: 既定値 %1</translation>
    </message>
    <message>
        <source>differs from the current value</source>
        <translation>現在値と異なる</translation>
    </message>
    <message>
        <source>not used in this mode</source>
        <translation>このモードでは不使用</translation>
    </message>
    <message>
        <source>busy</source>
        <translation>動作中</translation>
    </message>
    <message>
        <source>not a number: never sent</source>
        <translation>数値でない: 送信されません</translation>
    </message>
</context>
<context>
    <name>LastChange</name>
    <message>
        <source>busy</source>
        <translation>動作中</translation>
    </message>
    <message>
        <source>not reached (%1)</source>
        <translation>未到達 (%1)</translation>
    </message>
    <message>
        <source>reached</source>
        <translation>到達</translation>
    </message>
    <message>
        <source>refused: %1</source>
        <translation>拒否: %1</translation>
    </message>
    <message>
        <source>sent</source>
        <translation>送信済</translation>
    </message>
</context>
<context>
    <name>WarningLabel</name>
    <message>
        <source>Click to show the log.</source>
        <translation>クリックするとログを表示します。</translation>
    </message>
    <message>
        <source>%1 (+%2 more)</source>
        <translation>%1 (他%2件)</translation>
    </message>
</context>
<context>
    <name>CompareDialog</name>
    <message>
        <source>Compare</source>
        <translation>比較</translation>
    </message>
    <message>
        <source>Other File…</source>
        <translation>他のファイル…</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>モード</translation>
    </message>
    <message>
        <source>against</source>
        <translation>対</translation>
    </message>
    <message>
        <source>Only differences</source>
        <translation>相違のみ</translation>
    </message>
    <message>
        <source>Use as ToBe</source>
        <translation>設定値に使用</translation>
    </message>
    <message>
        <source>the machine now</source>
        <translation>現在の装置</translation>
    </message>
    <message>
        <source>mode %1</source>
        <translation>モード %1</translation>
    </message>
    <message>
        <source>file %1</source>
        <translation>ファイル %1</translation>
    </message>
    <message>
        <source>No mode to compare: load a mode file.</source>
        <translation>比較するモードがありません: モード定義ファイルを読み込んでください。</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%2 の %1</translation>
    </message>
    <message>
        <source>Machine</source>
        <translation>装置</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>チャンネル</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>Compare with CSV File</source>
        <translation>CSV ファイルと比較</translation>
    </message>
    <message>
        <source>CSV Files (*.csv)</source>
        <translation>CSV ファイル (*.csv)</translation>
    </message>
    <message>
        <source>Any Files (* *.*)</source>
        <translation>すべてのファイル (* *.*)</translation>
    </message>
</context>
<context>
    <name>Comparison</name>
    <message>
        <source>%1 against the machine</source>
        <translation>%1 対 装置</translation>
    </message>
    <message>
        <source>%1 against %2</source>
        <translation>%1 対 %2</translation>
    </message>
    <message>
        <source>%1 of %2 against %3</source>
        <translation>%2 の %1 対 %3</translation>
    </message>
    <message>
        <source>%1: %2 of %3 channels match, %4 differ</source>
        <translation>%1: %3 チャンネル中 %2 が一致、%4 が相違</translation>
    </message>
    <message>
        <source>%1: %2 of %3 channels match, %4 differs</source>
        <translation>%1: %3 チャンネル中 %2 が一致、%4 が相違</translation>
    </message>
    <message>
        <source>%1: %2 of %3 channel matches, %4 differs</source>
        <translation>%1: %3 チャンネル中 %2 が一致、%4 が相違</translation>
    </message>
    <message>
        <source>%1: %2 of %3 channel matches, %4 differ</source>
        <translation>%1: %3 チャンネル中 %2 が一致、%4 が相違</translation>
    </message>
    <message>
        <source>%1.</source>
        <translation>%1。</translation>
    </message>
    <message>
        <source>, largest Δ %1 at %2.</source>
        <translation>、最大の Δ は %2 の %1。</translation>
    </message>
    <message>
        <source>match</source>
        <translation>一致</translation>
    </message>
    <message>
        <source>differs</source>
        <translation>相違</translation>
    </message>
    <message>
        <source>only in %1</source>
        <translation>%1 のみ</translation>
    </message>
    <message>
        <source>not in use</source>
        <translation>不使用</translation>
    </message>
    <message>
        <source>Mode %1 is only in %2.</source>
        <translation>モード %1 は %2 にのみあります。</translation>
    </message>
</context>
</TS>
