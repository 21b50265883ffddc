; The installer's own texts in its four languages (the pages' texts are the MUI ones).

LangString MsgWaiting ${LANG_ENGLISH} "Waiting for Brevin for Axure to close..."
LangString MsgWaiting ${LANG_SIMPCHINESE} "正在等待 Brevin for Axure 退出……"
LangString MsgWaiting ${LANG_TRADCHINESE} "正在等待 Brevin for Axure 結束……"
LangString MsgWaiting ${LANG_JAPANESE} "Brevin for Axure の終了を待っています..."

LangString MsgRunning ${LANG_ENGLISH} "Brevin for Axure is still running. Close it, then choose Retry."
LangString MsgRunning ${LANG_SIMPCHINESE} "Brevin for Axure 仍在运行。请关闭它，然后点击“重试”。"
LangString MsgRunning ${LANG_TRADCHINESE} "Brevin for Axure 仍在執行。請關閉它，然後按「重試」。"
LangString MsgRunning ${LANG_JAPANESE} "Brevin for Axure が実行中です。終了してから［再試行］を押してください。"

LangString MsgStillRunning ${LANG_ENGLISH} "Brevin for Axure is still running; nothing was changed."
LangString MsgStillRunning ${LANG_SIMPCHINESE} "Brevin for Axure 仍在运行，未做任何更改。"
LangString MsgStillRunning ${LANG_TRADCHINESE} "Brevin for Axure 仍在執行，未做任何變更。"
LangString MsgStillRunning ${LANG_JAPANESE} "Brevin for Axure が実行中のため、何も変更されませんでした。"

LangString MsgInUse ${LANG_ENGLISH} "A file in $INSTDIR is in use; nothing was changed. Close the programs that use it and try again."
LangString MsgInUse ${LANG_SIMPCHINESE} "$INSTDIR 中的文件正在使用中，未做任何更改。请关闭使用它的程序后重试。"
LangString MsgInUse ${LANG_TRADCHINESE} "$INSTDIR 中的檔案正在使用中，未做任何變更。請關閉使用它的程式後再試一次。"
LangString MsgInUse ${LANG_JAPANESE} "$INSTDIR 内のファイルが使用中のため、何も変更されませんでした。使用中のプログラムを終了してから、もう一度お試しください。"

LangString MsgForeignFolder ${LANG_ENGLISH} "$INSTDIR is not empty and holds no installation of Brevin for Axure; nothing was changed."
LangString MsgForeignFolder ${LANG_SIMPCHINESE} "$INSTDIR 不是空文件夹，也不是 Brevin for Axure 的安装位置，未做任何更改。"
LangString MsgForeignFolder ${LANG_TRADCHINESE} "$INSTDIR 不是空資料夾，也不是 Brevin for Axure 的安裝位置，未做任何變更。"
LangString MsgForeignFolder ${LANG_JAPANESE} "$INSTDIR は空ではなく、Brevin for Axure のインストール先でもないため、何も変更されませんでした。"

LangString SecProgramText ${LANG_ENGLISH} "The program, its Start menu entry and its entry in the list of apps."
LangString SecProgramText ${LANG_SIMPCHINESE} "程序、“开始”菜单项及应用列表中的条目。"
LangString SecProgramText ${LANG_TRADCHINESE} "程式、「開始」功能表項目及應用程式清單中的項目。"
LangString SecProgramText ${LANG_JAPANESE} "プログラム、スタート メニューの項目、アプリの一覧の項目。"

LangString SecUserData ${LANG_ENGLISH} "My settings and sign-ins"
LangString SecUserData ${LANG_SIMPCHINESE} "我的设置和登录信息"
LangString SecUserData ${LANG_TRADCHINESE} "我的設定和登入資訊"
LangString SecUserData ${LANG_JAPANESE} "設定とサインイン情報"

LangString SecUserDataText ${LANG_ENGLISH} "Also removes the settings, remembered sign-ins and caches in %APPDATA%\BrevinForHW. Keep it unticked to keep them for a later installation."
LangString SecUserDataText ${LANG_SIMPCHINESE} "同时删除 %APPDATA%\BrevinForHW 中的设置、记住的登录信息和缓存。不勾选则保留，供以后安装时使用。"
LangString SecUserDataText ${LANG_TRADCHINESE} "同時刪除 %APPDATA%\BrevinForHW 中的設定、記住的登入資訊和快取。不勾選則保留，供日後安裝時使用。"
LangString SecUserDataText ${LANG_JAPANESE} "%APPDATA%\BrevinForHW の設定、保存されたサインイン情報、キャッシュも削除します。後で再インストールする場合は、チェックを外したままにしてください。"
