// The duplicates page's texts in Portuguese (Portugal), the reference locale: every other
// locale has exactly these keys. Texts may hold {name} placeholders.
const texts = {
  'duplicates.about': 'Procura ficheiros com o mesmo conteúdo nas pastas que escolheres e envia para o Lixo as cópias que marcares. Abrir esta página não inicia nenhuma análise.',
  'duplicates.busy': 'A trabalhar…',
  'duplicates.scan.title': 'Pastas a analisar',
  'duplicates.scan.none': 'Ainda não escolheste nenhuma pasta.',
  'duplicates.scan.folders': 'Pastas escolhidas',
  'duplicates.scan.pick': 'Escolher pastas…',
  'duplicates.scan.limits': 'Até 8 pastas por análise; as pastas do sistema não podem ser analisadas.',
  'duplicates.scan.minimum': 'Tamanho mínimo (MB)',
  'duplicates.scan.minimumHint': 'Escreve um número inteiro de 0 a 8192.',
  'duplicates.scan.start': 'Procurar duplicados',
  'duplicates.phase.walking': 'A percorrer as pastas',
  'duplicates.phase.hashing': 'A comparar o conteúdo dos ficheiros',
  'duplicates.seen': '{files} vistos, {bytes}',
  'duplicates.seen.files.one': '{count} ficheiro',
  'duplicates.seen.files.other': '{count} ficheiros',
  'duplicates.idle': 'Ainda não fizeste nenhuma análise desde que o Zelvo abriu.',
  'duplicates.cancelled': 'A análise foi cancelada; não ficou nenhum grupo.',
  'duplicates.failed': 'A análise não terminou:',
  'duplicates.results.title': 'Ficheiros iguais',
  'duplicates.results.groups.one': '{count} grupo',
  'duplicates.results.groups.other': '{count} grupos',
  'duplicates.results.summary': '{groups}, {reclaimable} recuperáveis',
  'duplicates.results.none': 'Não foram encontrados ficheiros iguais.',
  'duplicates.results.truncated': 'O resultado foi cortado por um dos limites da análise (até 100 ficheiros por grupo, 500 grupos e 20 000 comparações de conteúdo). Escolhe pastas mais específicas para ver tudo.',
  'duplicates.group.title': 'Grupo {id}: {files} de {size}',
  'duplicates.group.files.one': '{count} ficheiro',
  'duplicates.group.files.other': '{count} ficheiros',
  'duplicates.group.byteIdentical': 'Idênticos byte a byte',
  'duplicates.group.sampleOnly': 'Provavelmente iguais',
  'duplicates.group.reclaimable': '{size} recuperáveis',
  // Word for word the backend's catalogue text backend.duplicatesModule.thisFileIsOnly, the
  // reason it gives for never deleting such a file (no command sends it before a deletion).
  'duplicates.group.sampleOnlyExplained': 'este ficheiro é apenas um duplicado provável; compara-o à mão, o Zelvo nunca o elimina',
  'duplicates.group.sampleOnlyWhy': 'Só as amostras destes ficheiros coincidem (o início e, nos maiores, o fim); o conteúdo completo difere.',
  'duplicates.group.label': 'Ficheiros do grupo {id}',
  'duplicates.group.choose': 'Enviar {path} para o Lixo',
  'duplicates.file.path': 'Ficheiro',
  'duplicates.file.modified': 'Modificado',
  'duplicates.file.fate': 'Destino',
  'duplicates.file.keeps': 'Fica',
  'duplicates.file.toTrash': 'Vai para o Lixo',
  'duplicates.file.compare': 'Comparar à mão',
  'duplicates.chosen': '{files} escolhidos, {bytes}',
  'duplicates.chosen.files.one': '{count} ficheiro',
  'duplicates.chosen.files.other': '{count} ficheiros',
  'duplicates.keepOne': 'Cada grupo fica sempre com pelo menos um ficheiro.',
  'duplicates.delete': 'Enviar para o Lixo…',
  'duplicates.confirm.title': 'Enviar ficheiros para o Lixo',
  'duplicates.confirm.files': 'Ficheiros',
  'duplicates.confirm.bytes': 'Espaço a libertar',
  'duplicates.confirm.trash': 'Os ficheiros escolhidos vão para o Lixo do sistema, de onde ainda os podes recuperar. Antes de enviar cada um, o Zelvo confirma que não mudou desde a análise.',
  'duplicates.deletion.title': 'Último envio para o Lixo',
  'duplicates.deletion.summary': '{deleted} de {requested} foram para o Lixo, {freed} libertados.',
  'duplicates.deletion.recycled': 'No Lixo',
  'duplicates.deletion.refused': 'Recusado: {reason}',
  'quickAction.duplicates.cancel': 'Cancelar a procura de duplicados',
};

export default texts;

// The page's keys join the interface's text keys.
declare module '../../i18n/pt-PT' {
  interface TextSets {
    duplicates: typeof texts;
  }
}
