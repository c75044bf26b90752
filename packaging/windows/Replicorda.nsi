; The Windows installer of Replicorda, built by makensis through the "instalador" target of
; the Windows build (scripts/package.sh). It installs Replicorda.exe, registers the
; service with "Replicorda.exe /install /silent" and writes the settings given on its
; command line into the service's Environment value:
;   ReplicordaSetup-<version>.exe [/S] [/REPLICORDA_<SETTING>=value ...] [/D=folder]
; /S installs without a window; /D (last, unquoted) installs into another folder than
; %ProgramFiles%\Replicorda, which then gets a protected access list of its own. The
; service is not started: a station needs its SYSEMP.DAT first. An installed service is
; stopped for the copy and started again afterwards.
; The uninstaller stops and removes the service and deletes its own files; the station's
; files (INI, SYSEMP.DAT, logs, Temp, the update key) stay unless /PURGE is given.
;   makensis -DVERSAO=1.0.0.1 -DEXECUTAVEL=Replicorda.exe -DSAIDA=Setup.exe Replicorda.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh

!define SERVICO "TavReplicorda"
!define CHAVE_SERVICO "SYSTEM\CurrentControlSet\Services\${SERVICO}"
!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Replicorda"
; HKEY_LOCAL_MACHINE as a 64-bit handle, for the System plug-in's calls.
!define HKLM_64 -2147483646
!define REG_MULTI_SZ 7

Name "Replicorda ${VERSAO}"
OutFile "${SAIDA}"
InstallDir "$PROGRAMFILES64\Replicorda"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSAO}"
VIAddVersionKey /LANG=0 ProductName "Replicorda"
VIAddVersionKey /LANG=0 ProductVersion "${VERSAO}"
VIAddVersionKey /LANG=0 FileVersion "${VERSAO}"
VIAddVersionKey /LANG=0 FileDescription "Replicorda setup"
VIAddVersionKey /LANG=0 LegalCopyright "The authors of Replicorda"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Parametros
Var Ambiente
Var AmbienteTamanho

; The settings given on the command line, as Windows splits it into arguments (so
; "/REPLICORDA_X=a b" and /REPLICORDA_X="a b" are the same): every argument
; /REPLICORDA_<SETTING>=value becomes one REPLICORDA_<SETTING>=value string of the
; Environment buffer (a multi-string). Read before anything is installed, so that a
; malformed one stops the installer with nothing done.
Function LeAmbiente
  ; The command line holds at most 32767 characters.
  System::Alloc 65540
  Pop $Ambiente
  StrCpy $AmbienteTamanho 0
  System::Call "kernel32::GetCommandLineW() p .r0"
  System::Call "shell32::CommandLineToArgvW(p r0, *i 0 r1) p .r2"
  ${If} $2 P= 0
    Return
  ${EndIf}
  StrCpy $3 1
  ${DoWhile} $3 < $1
    IntPtrOp $4 $3 * 8 ; the size of a pointer in this 64-bit installer
    IntPtrOp $4 $2 + $4
    System::Call "*$4(p .r5)"
    System::Call "kernel32::lstrcpynW(w .r6, p r5, i ${NSIS_MAX_STRLEN})"
    StrCpy $7 $6 12
    ${If} $7 == "/REPLICORDA_"
      StrCpy $6 $6 "" 1
      StrCpy $9 0
      ${Do}
        StrCpy $8 $6 1 $9
        ${If} $8 == "="
        ${OrIf} $8 == ""
          ${ExitDo}
        ${EndIf}
        IntOp $9 $9 + 1
      ${Loop}
      ${If} $8 != "="
      ${OrIf} $9 <= 11
        System::Call "kernel32::LocalFree(p r2)"
        MessageBox MB_ICONSTOP "A setting is given as /REPLICORDA_<SETTING>=value, not /$6." /SD IDOK
        SetErrorLevel 2
        Quit
      ${EndIf}
      IntPtrOp $0 $Ambiente + $AmbienteTamanho
      System::Call "kernel32::lstrcpyW(p r0, w r6)"
      StrLen $0 $6
      IntOp $0 $0 + 1
      IntOp $0 $0 * 2
      IntOp $AmbienteTamanho $AmbienteTamanho + $0
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  System::Call "kernel32::LocalFree(p r2)"
FunctionEnd

Function .onInit
  Call LeAmbiente
FunctionEnd

; The settings replace the service's Environment value; without any the value is left as
; it is.
Function GravaAmbiente
  ${If} $AmbienteTamanho > 0
    IntPtrOp $2 $Ambiente + $AmbienteTamanho
    System::Call "*$2(&i2 0)"
    IntOp $AmbienteTamanho $AmbienteTamanho + 2
    System::Call "advapi32::RegSetKeyValueW(p ${HKLM_64}, w '${CHAVE_SERVICO}', w 'Environment', i ${REG_MULTI_SZ}, p $Ambiente, i $AmbienteTamanho) i .r0"
    ${If} $0 != 0
      MessageBox MB_ICONSTOP "Cannot write the service's Environment value (error $0)." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    DetailPrint "Settings written to the service's Environment value"
  ${EndIf}
  System::Free $Ambiente
FunctionEnd

Section "Replicorda"
  ; A service already installed is stopped, so that its executable can be replaced, and
  ; started again at the end when it was running.
  StrCpy $4 ""
  ReadRegStr $5 HKLM "${CHAVE_SERVICO}" ImagePath
  ${If} $5 != ""
    nsExec::ExecToLog '"$SYSDIR\net.exe" stop ${SERVICO}'
    Pop $0
    ${If} $0 == 0
      StrCpy $4 "running"
    ${EndIf}
  ${EndIf}

  CreateDirectory "$INSTDIR"
  ; A folder of the installer's choosing has no protected access list of its own, unlike
  ; %ProgramFiles%: Administrators and SYSTEM get full control, Users read and execute,
  ; nothing inherited. By well-known SIDs, which every language of Windows knows.
  ${If} $INSTDIR != "$PROGRAMFILES64\Replicorda"
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$INSTDIR" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'
    Pop $0
    ${If} $0 != 0
      MessageBox MB_ICONSTOP "Cannot protect the folder $INSTDIR (icacls: $0)." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=Replicorda.exe" "${EXECUTAVEL}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; Registered for this folder: a service of another folder is registered again.
  ${If} $5 != ""
  ${AndIf} $5 != '"$INSTDIR\Replicorda.exe"'
    ExecWait '"$INSTDIR\Replicorda.exe" /uninstall /silent' $0
    StrCpy $5 ""
  ${EndIf}
  ${If} $5 == ""
    ; Replicorda.exe reports a failure itself.
    ExecWait '"$INSTDIR\Replicorda.exe" /install /silent' $0
    ${If} $0 != 0
      DetailPrint "Replicorda.exe /install failed ($0)"
      SetErrorLevel 3
      Abort
    ${EndIf}
  ${EndIf}
  Call GravaAmbiente

  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" DisplayName "Replicorda"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" DisplayVersion "${VERSAO}"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" InstallLocation "$INSTDIR"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" DisplayIcon '"$INSTDIR\Replicorda.exe"'
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" UninstallString '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" QuietUninstallString '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" NoModify 1
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" NoRepair 1

  ${If} $4 == "running"
    nsExec::ExecToLog '"$SYSDIR\net.exe" start ${SERVICO}'
    Pop $0
  ${EndIf}
SectionEnd

Section "Uninstall"
  nsExec::ExecToLog '"$SYSDIR\net.exe" stop ${SERVICO}'
  Pop $0
  ReadRegStr $5 HKLM "${CHAVE_SERVICO}" ImagePath
  ${If} $5 != ""
    ExecWait '"$INSTDIR\Replicorda.exe" /uninstall /silent' $0
    ${If} $0 != 0
      DetailPrint "Replicorda.exe /uninstall failed ($0)"
      SetErrorLevel 3
      Abort
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\Replicorda.exe"
  Delete "$INSTDIR\Uninstall.exe"
  DeleteRegKey HKLM "${CHAVE_DESINSTALAR}"

  ; /PURGE: the station's own files go too (never anything else of the folder).
  ${GetParameters} $Parametros
  ClearErrors
  ${GetOptions} $Parametros "/PURGE" $1
  ${IfNot} ${Errors}
    ReadEnvStr $1 COMPUTERNAME
    Delete "$INSTDIR\$1.ini"
    Delete "$INSTDIR\SYSEMP.DAT"
    Delete "$INSTDIR\replicorda-update.pub"
    Delete "$INSTDIR\Replicorda_001.exe"
    RMDir /r "$INSTDIR\log"
    RMDir /r "$INSTDIR\Temp"
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
